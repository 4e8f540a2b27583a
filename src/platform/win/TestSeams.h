// Hooks for tests: answer message boxes, read and fire the thread timers.
// None of them changes what the program does while no test installs a hook.
#pragma once

#include "win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::test {

// Called instead of showing a message box; its result is the box's result.
// An empty handler restores real message boxes.
using MessageBoxHandler = std::function<int(HWND owner, const std::u16string& text,
                                            const std::u16string& caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

struct TimerInfo {
    UINT_PTR id;
    UINT elapseMs;   // the period the program asked for
    int effectiveMs; // the period the timer actually runs with
    void (*proc)(HWND, UINT, UINT_PTR, DWORD);
};
std::vector<TimerInfo> Timers();
// Runs the timer's callback now, as if it had fired; false for an unknown id.
bool FireTimer(UINT_PTR id);

// Called with the exit code instead of ending the message loop when
// WM_QUIT arrives; an empty handler restores the real end.
void SetQuitHandler(std::function<void(int)> handler);

// The icons in the notification area, as the program last set them.
struct TrayIconInfo {
    HWND owner;
    UINT id;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
    bool shown; // handed to the desktop's tray
};
std::vector<TrayIconInfo> TrayIcons();
// A tray host appears, as when a panel (re)starts.
void SimulateTrayHostAppeared();
// A mouse event on an icon, by QSystemTrayIcon::ActivationReason.
void SimulateTrayClick(HWND owner, UINT id, int reason);

// Every PlaySoundW call that asked for a sound since ClearSoundRequests
// (which starts the record): the name given and the file found for it (empty
// when none was).
struct SoundRequest {
    std::u16string name;
    std::u16string file;
};
std::vector<SoundRequest> SoundRequests();
void ClearSoundRequests();

// The providers CryptEnumProvidersW lists (one of type PROV_RSA_AES until a
// test says otherwise), an error CryptAcquireContextW then fails with (0:
// none), and both back as they were.
struct CryptProvider {
    std::u16string name;
    DWORD type;
};
void SetCryptProviders(std::vector<CryptProvider> list);
void SetCryptAcquireError(DWORD error);
void ResetCrypt();

// What OutputDebugStringW wrote since ClearDebugMessages (which starts the
// record).
std::vector<std::u16string> DebugMessages();
void ClearDebugMessages();

// Makes registry calls fail with `error`, before they touch anything, while
// their fault is set: kRegistryFaultOpen for RegCreateKey(Ex)W and
// RegOpenKeyExW, kRegistryFaultWrite for RegSetValueExW, kRegistryFaultDelete
// for RegDeleteValueW (faults combine). SetRegistryFault(0, ERROR_SUCCESS)
// ends them.
constexpr DWORD kRegistryFaultOpen = 0x1;
constexpr DWORD kRegistryFaultWrite = 0x2;
constexpr DWORD kRegistryFaultDelete = 0x4;
void SetRegistryFault(DWORD faults, DWORD error);

// Takes a notification area as there (1) or not (0) whatever the desktop
// has; -1 asks the desktop again.
void SetTrayAvailable(int available);

// Takes the folder as the program's folder for the per-user copies of its
// files (empty: the executable's own folder again).
void SetProgramFolder(const std::string& folder);

// Browser views made from now on load the web engine into this process (as
// on Wayland) instead of starting its own process for it: for tests that
// look into the engine's view itself.
void KeepBrowserInProcess(bool inProcess);

} // namespace platform::test

// When PINEWICK_JOURNAL names a file, the platform appends one line per
// user-visible event (message box, dialog, window shown) so that tests
// driving the real executable can follow it. Lines are UTF-8, fields
// separated by tabs.
void AfxJournal(const std::u16string& kind, const std::u16string& a = {},
                const std::u16string& b = {});
