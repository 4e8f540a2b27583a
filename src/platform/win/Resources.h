// Resource modules: the tables of strings, dialog templates, menus,
// accelerators and icons that the executable carries and that a language
// library may replace. A language library is a shared library that exports
// AfxResourceModule() returning its tables in this layout.
#pragma once

#include "win/WinTypes.h"

// Dialog styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | 0x0008L)

// Control styles
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_TYPEMASK 0x0000000FL
#define ES_LEFT 0x0000L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NUMBER 0x2000L
#define SS_LEFT 0x00000000L
#define SS_ICON 0x00000003L
#define SS_TYPEMASK 0x0000001FL
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L

// Menu item flags
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L

// Accelerator flags
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
#define VK_F5 0x74

#define IDC_STATIC (-1)

// Control classes of dialog templates.
enum AFX_CTLCLASS : BYTE { AFX_CTL_BUTTON, AFX_CTL_EDIT, AFX_CTL_STATIC, AFX_CTL_COMBOBOX };

struct AFX_STRING_ENTRY {
    UINT id;
    LPCWSTR text;
};

struct AFX_DLGITEM {
    AFX_CTLCLASS ctlClass;
    LPCWSTR text; // caption, or for an icon control the icon number as "#128"
    int id;
    short x, y, cx, cy; // dialog units
    DWORD style;
};

struct AFX_DLGTEMPLATE {
    UINT id;
    LPCWSTR caption;
    short x, y, cx, cy; // dialog units
    DWORD style;
    LPCWSTR fontName; // null: the system dialog font
    WORD pointSize;
    const AFX_DLGITEM* items;
    int itemCount;
};

struct AFX_MENUITEM {
    LPCWSTR text;
    UINT id;
    UINT flags;
    const AFX_MENUITEM* popup; // with MF_POPUP
    int popupCount;
};

struct AFX_MENUTEMPLATE {
    UINT id;
    const AFX_MENUITEM* items;
    int itemCount;
};

struct AFX_ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

struct AFX_ACCELTABLE {
    UINT id;
    const AFX_ACCEL* entries;
    int count;
};

// One image of an icon: a PNG file's bytes.
struct AFX_ICONIMAGE {
    int size;
    const unsigned char* png;
    unsigned int pngSize;
};

struct AFX_ICONRES {
    UINT id;
    const AFX_ICONIMAGE* images;
    int imageCount;
};

struct AFX_RESOURCE_MODULE {
    const AFX_STRING_ENTRY* strings;
    int stringCount;
    const AFX_DLGTEMPLATE* dialogs;
    int dialogCount;
    const AFX_MENUTEMPLATE* menus;
    int menuCount;
    const AFX_ACCELTABLE* accelerators;
    int acceleratorCount;
    const AFX_ICONRES* icons;
    int iconCount;
};

// The executable's own resources (defined with the program's resource script).
const AFX_RESOURCE_MODULE& AfxExeResourceModule();

// Symbol a language library exports.
#define AFX_RESOURCE_MODULE_EXPORT "AfxResourceModule"
typedef const AFX_RESOURCE_MODULE* (*AFX_RESOURCE_MODULE_PROC)();

// Lookups in the current resource module (AfxGetResourceHandle). A resource
// the language library lacks is taken from the executable's own tables.
LPCWSTR AfxFindString(UINT id);
const AFX_DLGTEMPLATE* AfxFindDialog(UINT id);
const AFX_MENUTEMPLATE* AfxFindMenu(UINT id);
const AFX_ACCELTABLE* AfxFindAccelerators(UINT id);
const AFX_ICONRES* AfxFindIcon(UINT id);

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetInstanceHandle();
// The resource tables a module handle stands for (null when it carries none).
const AFX_RESOURCE_MODULE* AfxResourceTablesOf(HINSTANCE module);
