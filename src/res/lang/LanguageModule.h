// What the language libraries share: the control styles of the program's
// dialog templates and the export that hands the tables to the program.
// Each library carries its own complete tables of strings, dialogs and menus
// under the numbers of res/resource.h; accelerators and icons are the same in
// every language and come from the executable.
#pragma once

#include "res/resource.h"

#include "win/Resources.h"

namespace pinewick::lang {

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kIcon = WS_CHILD | WS_VISIBLE | SS_ICON;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT;
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

template <typename T, int N> constexpr int Count(const T (&)[N]) { return N; }

} // namespace pinewick::lang

// Defines the library's export: its strings, dialogs and menus.
#define PINEWICK_LANGUAGE_MODULE(strings, dialogs, menus)                                           \
    extern "C" __attribute__((visibility("default"))) const AFX_RESOURCE_MODULE*                     \
    AfxResourceModule() {                                                                          \
        static const AFX_RESOURCE_MODULE module = {                                                \
            strings, ::pinewick::lang::Count(strings), dialogs, ::pinewick::lang::Count(dialogs),   \
            menus,   ::pinewick::lang::Count(menus),   nullptr, 0,                                  \
            nullptr, 0};                                                                           \
        return &module;                                                                            \
    }
