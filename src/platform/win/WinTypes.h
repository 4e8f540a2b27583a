// Basic types and constants with the names the program is written against.
// Wide text is UTF-16 (char16_t), as the program expects; wchar_t is 32 bits
// on this platform and is never used for program text.
#pragma once

#include <cstddef>
#include <cstdint>

// Any nonzero int is true, so test a BOOL for truth or against FALSE; a result of 2 is true yet
// differs from TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// DWORD and LONG are fixed at 32 bits although long is 64 bits on Linux, so fields declared with
// them stay 4 bytes wide.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint64_t ULONGLONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef uint16_t LANGID;
typedef int32_t HRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
// WPARAM is unsigned and LPARAM signed, both pointer-sized, so either can carry a pointer through
// a message.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef WORD INTERNET_PORT;

// Opaque handles. A window handle names a platform window object; a module
// handle names a loaded resource module (the executable or a language library).
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
struct HMENU__;
typedef HMENU__* HMENU;
typedef void* HANDLE;
// Each handle kind is its own incomplete pointer type, so one cannot be passed for another;
// WinReg.h makes its root keys from integers, so an HKEY need not address a real object.
typedef struct HKEY__* HKEY;

#define TRUE 1
#define FALSE 0
#define CALLBACK
#define WINAPI
#define PASCAL

#define MAX_PATH 260
// An all-ones pointer rather than null, so code that checks a HANDLE only against null does not
// catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The sublanguage goes in bits 10 to 15 and the primary language in the low ten bits:
// MAKELANGID(0x04, 0x02) is 0x0800 | 0x04 = 0x0804, and PRIMARYLANGID(0x0804) is 0x04.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
// Both go through uintptr_t so they accept pointer-sized WPARAM and LPARAM; HIWORD keeps only bits
// 16 to 31, dropping the upper half of a 64-bit value.
#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xffff))
// Each half is cut to 16 bits first: MAKEWPARAM(0x1234, 1) is 0x00011234, whose LOWORD is 0x1234
// and HIWORD 1, while a low half of 0x12345 keeps only 0x2345.
#define MAKEWPARAM(l, h)                                                                           \
    (static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(l) |                                 \
                                            (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))

// Code pages
#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

// Error codes
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_ALREADY_EXISTS 183L

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000E)
// Only the sign is tested, so S_FALSE counts as success; the E_ codes set the top bit and convert
// to negative HRESULTs.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Message boxes and dialog results
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define IDOK 1
#define IDCANCEL 2

// Show commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// Window messages the program and the framework exchange
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_GETMINMAXINFO 0x0024
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_USER 0x0400

// Control notifications carried by WM_COMMAND
#define BN_CLICKED 0
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// Notification codes are numbered per control kind, so the code in HIWORD(wParam) of a WM_COMMAND
// means something only together with the control that sent it.
#define CBN_SELCHANGE 1
#define CBN_KILLFOCUS 4

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Height comes before width and y before x here, so fill or read the fields by name, never by
// position.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCTW CREATESTRUCT;
typedef CREATESTRUCTW* LPCREATESTRUCT;

// Works only on true arrays: a WCHAR[MAX_PATH] gives 260, but a pointer gives sizeof(pointer) /
// sizeof(element).
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

#define UNREFERENCED_PARAMETER(p) ((void)(p))
