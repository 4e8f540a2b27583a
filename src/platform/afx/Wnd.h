// CWnd: a window of the program. It wraps one platform window (a QWidget)
// and turns what happens to that window into messages for its message map.
#pragma once

#include "afx/CmdTarget.h"
#include "afx/String.h"

#include <map>
#include <memory>

// SetWindowPos flags
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// RedrawWindow flags
#define RDW_INVALIDATE 0x0001
#define RDW_UPDATENOW 0x0100
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }
    // The program's window object of a handle, or null when it has none.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // The window object of a handle, creating a temporary one owned by the
    // platform when the window has none.
    static CWnd* FromHandle(HWND hwnd);

    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Window state
    BOOL ShowWindow(int nCmdShow);
    void UpdateWindow();
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(LPCWSTR text);
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    void Invalidate(BOOL erase = TRUE);
    BOOL RedrawWindow(LPCRECT rect = nullptr, void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    HICON SetIcon(HICON icon, BOOL bigIcon);

    // Geometry. Window rectangles include the frame the window manager adds;
    // client rectangles start at 0,0.
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void CenterWindow(CWnd* alternateOwner = nullptr);

    virtual BOOL DestroyWindow();

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);

    // Handlers with their default behaviour.
    virtual int OnCreate(LPCREATESTRUCT createStruct);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnClose();
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);

    // Makes this object the program's object of an existing window (a dialog
    // control): FromHandlePermanent and GetDlgItem then return it. The window
    // keeps its owner; when it goes away the object is detached.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Platform side: attach a platform window to this object; the object then
    // receives its events as messages. Takes ownership of the widget.
    void AttachWidget(void* widget);
    void* GetWidget() const { return m_hWnd; }

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the platform window is gone; windows that own themselves
    // delete themselves here.
    virtual void PostNcDestroy();

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    friend class CWndEventBridge;
    void OnWidgetDestroyed();
    bool m_bDestroying = false;
    friend class CFrameWnd;
    bool m_bShowPending = false;     // a first showing waits for the event loop
    void* m_pSubclassLink = nullptr; // tells a subclassed object that its window went away
    mutable std::map<int, std::unique_ptr<CWnd>> m_children; // wrappers of controls found by id
};

BOOL ShowWindow(HWND hwnd, int nCmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
int GetSystemMetrics(int index);
BOOL GetCursorPos(LPPOINT point);
