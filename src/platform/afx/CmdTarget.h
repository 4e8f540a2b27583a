// Message maps: each class lists the messages and commands it handles; a
// message goes to the first matching entry, searching the class and then its
// bases.
#pragma once

#include "afx/Object.h"

class CCmdTarget;

#define afx_msg
class CWnd;
typedef void (CCmdTarget::*AFX_PMSG)();

// Handler signatures; the handler pointer is stored as AFX_PMSG and cast back.
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,   // void ()
    AfxSig_is,   // int (LPCREATESTRUCT)
    AfxSig_vwii, // void (UINT, int, int)
    AfxSig_vbw,  // void (BOOL, UINT)
    AfxSig_vMMI, // void (MINMAXINFO*)
    AfxSig_lwl,  // LRESULT (WPARAM, LPARAM)
};

// One handler, of the signature its entry's AfxSig names.
union AFX_PMSG_ANY {
    AFX_PMSG pfn;
    int (CWnd::*pfn_is)(LPCREATESTRUCT);
    void (CWnd::*pfn_vwii)(UINT, int, int);
    void (CWnd::*pfn_vbw)(BOOL, UINT);
    void (CWnd::*pfn_vMMI)(MINMAXINFO*);
    LRESULT (CWnd::*pfn_lwl)(WPARAM, LPARAM);
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message, or WM_COMMAND
    UINT nCode;    // notification code for WM_COMMAND
    UINT nID;      // control or command id (first)
    UINT nLastID;  // last id of a range
    UINT nSig;     // AfxSig
    AFX_PMSG_ANY pfn;
    const UINT* pRegisteredMessage; // for registered messages, the variable holding the number
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define AFX_REGISTERED_MESSAGE 0xC000

// clang-format off
#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const AFX_MSGMAP* GetThisMessageMap();    \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
        typedef theClass ThisClass;                                                  \
        typedef baseClass TheBaseClass;                                              \
        (void)sizeof(ThisClass);                                                     \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                 \
    {0, 0, 0, 0, AfxSig_end, {nullptr}, nullptr}};                          \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                   \
    }

#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, {.pfn = static_cast<AFX_PMSG>(memberFxn)}, nullptr},
#define ON_CONTROL(code, id, memberFxn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, {.pfn = static_cast<AFX_PMSG>(memberFxn)}, nullptr},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, AfxSig_is, {.pfn_is = static_cast<int (CWnd::*)(LPCREATESTRUCT)>(&ThisClass::OnCreate)}, nullptr},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, AfxSig_vwii, {.pfn_vwii = static_cast<void (CWnd::*)(UINT, int, int)>(&ThisClass::OnSize)}, nullptr},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_vv, {.pfn = static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(&ThisClass::OnClose))}, nullptr},
#define ON_WM_SHOWWINDOW() {WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, {.pfn_vbw = static_cast<void (CWnd::*)(BOOL, UINT)>(&ThisClass::OnShowWindow)}, nullptr},
#define ON_WM_GETMINMAXINFO() {WM_GETMINMAXINFO, 0, 0, 0, AfxSig_vMMI, {.pfn_vMMI = static_cast<void (CWnd::*)(MINMAXINFO*)>(&ThisClass::OnGetMinMaxInfo)}, nullptr},
#define ON_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl, {.pfn_lwl = static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(memberFxn)}, nullptr},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) {AFX_REGISTERED_MESSAGE, 0, 0, 0, AfxSig_lwl, {.pfn_lwl = static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(memberFxn)}, &nMessageVariable},

// clang-format on

class CCmdTarget : public CObject {
public:
    // Routes a command (WM_COMMAND id and notification code) through this
    // object's message map; TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry of the maps (this class, then its bases) that matches.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};
