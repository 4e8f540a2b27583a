// The operating-system functions the program calls, with their usual names
// and contracts, implemented on Linux facilities.
#pragma once

#include "win/Shell.h"
#include "win/WinCrypt.h"
#include "win/WinReg.h"
#include "win/WinTypes.h"

// Before the UTF-16 wcstol overload below, so that std::wcstol stays the C
// library's one function (std::stol takes its address).
#include <cwchar>

// --- errors -----------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);

// --- text and code pages ----------------------------------------------------
// The thread's ANSI code page (CP_ACP, CP_THREAD_ACP) is UTF-8 on this
// platform, so every code page the program names converts as UTF-8.
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst,
                        int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst,
                        int dstBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar);

int lstrlenW(LPCWSTR s);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars);
int StrCmpIW(LPCWSTR a, LPCWSTR b);
LPWSTR StrStrW(LPCWSTR haystack, LPCWSTR needle);
LPWSTR StrChrW(LPCWSTR s, WCHAR c);
int StrToIntA(LPCSTR s);
BOOL IsCharSpaceW(WCHAR c);

// The C library's wide-string number conversion for UTF-16 text: white space
// skipped, optional sign, digits in the base; clamps on overflow.
long wcstol(const char16_t* s, char16_t** end, int base);
int _wtoi(const char16_t* s);

// --- module path and shell path helpers -------------------------------------
// The executable's full path (from /proc/self/exe). Truncates like Windows:
// returns the buffer size and sets ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// Paths use "/" here. Removes the last component; the folder of "/pinewick" is "/".
BOOL PathRemoveFileSpecW(LPWSTR path);

// --- files ------------------------------------------------------------------
// Paths use "/" here. MOVEFILE_REPLACE_EXISTING replaces the target in one
// step (rename), so a reader sees either the old or the new file, never a
// partial one; MOVEFILE_WRITE_THROUGH also commits the folder entry to disk.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL DeleteFileW(LPCWSTR fileName);

// Gives the replacement file the replaced file's place and identity, and
// removes the replacement. As careful editors save: a symbolic link is
// followed to the file it names (one that names nothing yet gets it, mode
// 0600); the file keeps its mode and owner. Where a rename cannot keep them
// (another owner, several hard links, a folder that takes no new entry, the
// replacement on another file system) the bytes are written into the file
// itself instead. A replaced file that does not exist is ERROR_FILE_NOT_FOUND,
// and nothing is done. REPLACEFILE_WRITE_THROUGH commits everything to disk.
// No backup is made (backupFileName must be null).
#define REPLACEFILE_WRITE_THROUGH 0x00000001
BOOL ReplaceFileW(LPCWSTR replacedFileName, LPCWSTR replacementFileName, LPCWSTR backupFileName,
                  DWORD replaceFlags, LPVOID exclude, LPVOID reserved);
// The folder for temporary files ($TMPDIR or /tmp/), with its final "/";
// the length written, or the size needed when `buffer` is too small.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Creates a new empty file (mode 0600) <folder>/<the prefix's first three
// characters><six unique letters>.tmp and puts its name in tempFileName
// (MAX_PATH characters); `unique` must be 0. A nonzero number, or 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);

// --- processes ------------------------------------------------------------
#define TH32CS_SNAPPROCESS 0x00000002
struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    UINT_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
typedef PROCESSENTRY32W* LPPROCESSENTRY32W;
// A snapshot of /proc; an entry's szExeFile is the file name of its executable.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL CloseHandle(HANDLE handle);
DWORD GetCurrentProcessId();

// --- message boxes ----------------------------------------------------------
// A real modal message box owned by the given window.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// --- window messages ------------------------------------------------------
// Registered window messages: the same name always gives the same number.
UINT RegisterWindowMessageW(LPCWSTR name);
// HWND_BROADCAST sends or posts the message to every top-level window.
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<uintptr_t>(0xffff)))
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// --- sound ------------------------------------------------------------------
#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_PURGE 0x0040
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
// Plays a WAV file. A bare file name is looked up in the current folder,
// then beside the executable. It always returns at once (sounds play from
// the event loop here); a missing file plays nothing and returns FALSE, and
// no audio device plays nothing without waiting.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);

// --- thread timers ----------------------------------------------------------
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Without a window the id argument is ignored and a fresh id is returned,
// unless it names a running thread timer, which is then replaced. The
// callback runs from the thread's event loop, modal loops included.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// --- language and resource modules -----------------------------------------
// From the locale (LC_ALL, LC_MESSAGES, LANG): zh_CN gives 0x0804, en_US 0x0409.
LANGID GetUserDefaultLangID();
// The language's tag for the web ("en-GB", "zh-TW"); null for an id the
// program does not know.
const char* AfxLanguageTag(LANGID id);
// A language library is a shared library exporting the program's resource
// tables; LoadLibraryW opens it with dlopen.
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);

// --- interlocked operations -------------------------------------------------
// Atomic increment and decrement; each returns the new value.
inline LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// --- debugging --------------------------------------------------------------
// Written to standard error when PINEWICK_DEBUG is set, as a debugger would
// show it; nothing otherwise.
void OutputDebugStringW(LPCWSTR text);
