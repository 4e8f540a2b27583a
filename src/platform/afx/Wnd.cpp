/*
 * Binds program window objects to Qt widgets and turns widget events into window messages. A bound
 * object stores its address in a widget property that FromHandlePermanent reads back, and handles
 * are converted to widgets with AfxWidgetFromHandle and AfxHandleFromWidget. CWndEventBridge
 * filters the bound widget's events into WM_CLOSE, WM_SIZE and WM_SHOWWINDOW. These go through
 * SendMessage, WindowProc and OnWndMsg, which finds a message-map entry and calls it by its
 * signature, or else falls back to DefWindowProc. Controls with no object of their own get wrapper
 * objects owned by a parent's m_children. The free functions route sent and posted messages the
 * same way, queueing posted ones on the application object.
 */
#include "afx/Wnd.h"

#include "afx/AfxRes.h"
#include "afx/WinApp.h"
#include "afx/WindowPlacement.h"
#include "afx/WndBridge.h"
#include "win/Native.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {
// A function-local static, built on first use. While it is empty, WM_QUIT ends the event loop;
// SetQuitHandler fills it to catch the exit code instead.
std::function<void(int)>& quitHandler() {
    static std::function<void(int)> handler;
    return handler;
}
// Holds the bound object's address as a quintptr. It is cleared before the widget is deleted or
// released, so FromHandlePermanent never returns an object that has let go.
const char* const kWndProperty = "afx.cwnd";
// The control ID that GetDlgCtrlID reports and GetDlgItem matches; 0 where it is unset.
const char* const kCtrlIdProperty = "afx.ctrlid";
const char* const kMinimisedProperty = "afx.minimised"; // asked to minimise where none can tell

// A Wayland compositor never tells a client that its window is minimised
// (it may not even follow the request): the window's own state soon says
// "normal" again. There a request to minimise is made once, and the window
// counts as minimised until the program shows it or the user activates it.
bool MinimisingIsUnseen() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

// Sentinels compared only by address. Of the four, SetWindowPos acts on wndTopMost and
// wndNoTopMost.
const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

// --- the bridge from the widget's events to the window's messages ---------

CWndEventBridge::CWndEventBridge(CWnd* wnd, QObject* parent) : QObject(parent), m_wnd(wnd) {}

bool CWndEventBridge::eventFilter(QObject* watched, QEvent* event) {
    QWidget* widget = qobject_cast<QWidget*>(watched);
    // Events of a widget this object no longer holds (its handle cleared or rebound) pass
    // untouched. Every case but Close returns false, so Qt still does its own handling.
    if (widget == nullptr || AfxHandleFromWidget(widget) != m_wnd->m_hWnd)
        return false;
    switch (event->type()) {
    // Close is ignored so Qt does not close the window itself. With no handler of its own,
    // WM_CLOSE reaches DefWindowProc, which destroys the window.
    case QEvent::Close:
        // The window decides: its WM_CLOSE handler hides or destroys it.
        event->ignore();
        m_wnd->SendMessage(WM_CLOSE);
        // At the end of the desktop session a window that only went to the
        // task bar would hold the end up: it is hidden, as closing it hides
        // it where there is a tray.
        if (AfxSessionEnding() && widget->isVisible())
            widget->hide();
        return true;
    case QEvent::WindowStateChange:
        // Delivered once the change is complete: a handler that hides the
        // window (as minimising to the tray does) would otherwise be undone
        // by the rest of the change, which shows it minimised.
        if (widget->windowState() & Qt::WindowMinimized)
            PostMessageW(m_wnd->m_hWnd, WM_SIZE, SIZE_MINIMIZED,
                         static_cast<LPARAM>((widget->height() << 16) | widget->width()));
        else if (widget->property(kMinimisedProperty).toBool())
            // The compositor's next configuration, not the user's return.
            return false;
        else if (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)
            // Restored from the task bar: the size may be the same as before.
            PostMessageW(m_wnd->m_hWnd, WM_SIZE,
                         (widget->windowState() & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                                                       : SIZE_RESTORED,
                         static_cast<LPARAM>((widget->height() << 16) | widget->width()));
        return false;
    // WM_SIZE packs the height into the high 16 bits and the width into the low ones. For example,
    // 800x600 gives 0x02580320, and OnWndMsg's AfxSig_vwii case unpacks it with LOWORD and HIWORD
    // to 800 and 600.
    case QEvent::Resize:
        // A resize while minimised is skipped: the minimised WM_SIZE comes from the state change
        // instead.
        if (!(widget->windowState() & Qt::WindowMinimized))
            m_wnd->SendMessage(WM_SIZE,
                               (widget->windowState() & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                                                             : SIZE_RESTORED,
                               static_cast<LPARAM>((widget->height() << 16) | widget->width()));
        return false;
    case QEvent::Show:
        // Only shows the program makes count. Spontaneous ones, coming from the window system,
        // send no WM_SHOWWINDOW.
        if (!event->spontaneous())
            m_wnd->SendMessage(WM_SHOWWINDOW, TRUE, 0);
        // The window manager frames a window as it maps it, and may tell
        // the frame's size only afterwards, with no event of its own.
        AfxWindowShown(widget);
        return false;
    case QEvent::Move:
        // Moves and activations give the chance to notice a frame the window manager added late.
        AfxRefitToFrame(widget);
        return false;
    case QEvent::WindowActivate:
        AfxRefitToFrame(widget);
        // Where minimising cannot be seen, the user's return to the window
        // is: as a restore from the task bar.
        if (widget->property(kMinimisedProperty).toBool()) {
            widget->setProperty(kMinimisedProperty, QVariant());
            PostMessageW(m_wnd->m_hWnd, WM_SIZE, SIZE_RESTORED,
                         static_cast<LPARAM>((widget->height() << 16) | widget->width()));
        }
        return false;
    case QEvent::Hide:
        // As with Show, only hides the program makes are reported.
        if (!event->spontaneous())
            m_wnd->SendMessage(WM_SHOWWINDOW, FALSE, 0);
        return false;
    default:
        return false;
    }
}

// --- CWnd ---------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Wrappers go first, then the subclass link, so its destroyed handler can no longer reach this
    // object. Because m_hWnd is cleared before the delete, the destroyed handler from AttachWidget
    // no longer matches. Because m_bDestroying is set, PostNcDestroy is not run.
    m_children.clear();
    delete static_cast<QObject*>(m_pSubclassLink);
    m_pSubclassLink = nullptr;
    if (m_hWnd != nullptr) {
        QWidget* widget = AfxWidgetFromHandle(m_hWnd);
        widget->setProperty(kWndProperty, QVariant());
        m_hWnd = nullptr;
        m_bDestroying = true;
        delete widget;
    }
}

void CWnd::AttachWidget(void* w) {
    auto* widget = static_cast<QWidget*>(w);
    m_hWnd = AfxHandleFromWidget(widget);
    widget->setProperty(kWndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    // The bridge is the widget's child and dies with it.
    widget->installEventFilter(new CWndEventBridge(this, widget));
    QObject::connect(widget, &QObject::destroyed, [this, widget] {
        // This fails once the object has released the widget, so OnWidgetDestroyed runs only for a
        // widget that dies under it.
        if (m_hWnd == AfxHandleFromWidget(widget))
            OnWidgetDestroyed();
    });
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Refuses a null handle, an object already bound, or a widget that another object already
    // holds. It installs no event bridge, so this object gets no messages made from the widget's
    // events.
    if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr)
        return FALSE;
    QWidget* widget = AfxWidgetFromHandle(hwnd);
    m_hWnd = hwnd;
    widget->setProperty(kWndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    // The link is no child of the widget: a widget deletes its children
    // before it reports its own end.
    auto* link = new QObject;
    m_pSubclassLink = link;
    // The link is the connection's context: deleting it in UnsubclassWindow or the destructor
    // disconnects the handler. Inside the handler it is deleted only later, because its own signal
    // is still being delivered.
    QObject::connect(widget, &QObject::destroyed, link, [this, link] {
        m_hWnd = nullptr;
        m_children.clear();
        m_pSubclassLink = nullptr;
        link->deleteLater();
    });
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    // Fails as well when the control already has a bound object, since SubclassWindow refuses
    // that.
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    // Applies only to objects bound through SubclassWindow. The widget stays alive and its handle
    // is returned.
    if (m_pSubclassLink == nullptr)
        return nullptr;
    delete static_cast<QObject*>(m_pSubclassLink);
    m_pSubclassLink = nullptr;
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    m_children.clear();
    if (hwnd != nullptr)
        AfxWidgetFromHandle(hwnd)->setProperty(kWndProperty, QVariant());
    return hwnd;
}

void CWnd::OnWidgetDestroyed() {
    m_hWnd = nullptr;
    m_children.clear();
    // m_bDestroying makes sure PostNcDestroy runs at most once, whichever path ends the window
    // first.
    if (!m_bDestroying) {
        m_bDestroying = true;
        PostNcDestroy();
    }
}

// Finds only objects bound through AttachWidget or SubclassWindow. Wrappers never set the
// property, so they are not found here.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (hwnd == nullptr)
        return nullptr;
    QVariant v = AfxWidgetFromHandle(hwnd)->property(kWndProperty);
    return v.isValid() ? reinterpret_cast<CWnd*>(v.value<quintptr>()) : nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr)
        return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hwnd))
        return wnd;
    // A window without an object of its own (a control): the parent's object
    // keeps a wrapper for it.
    QWidget* widget = AfxWidgetFromHandle(hwnd);
    QWidget* parent = widget->parentWidget();
    CWnd* owner = parent ? FromHandlePermanent(AfxHandleFromWidget(parent)) : nullptr;
    if (owner == nullptr)
        return nullptr;
    // A key below zero, under any non-negative control ID. An owner holding 3 entries files the
    // new wrapper under -1000003. Each call makes a fresh wrapper, which lives until the owner
    // clears m_children.
    int key = -1000000 - static_cast<int>(owner->m_children.size());
    auto wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = hwnd;
    CWnd* result = wrapper.get();
    // The wrapper reports a null handle once the control is gone, instead of a stale one.
    QObject::connect(widget, &QObject::destroyed, [result] { result->m_hWnd = nullptr; });
    owner->m_children[key] = std::move(wrapper);
    return result;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    // Returns the previous visibility.
    m_bShowPending = false; // what the program says now wins
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    BOOL wasVisible = w->isVisible();
    bool minimised = w->property(kMinimisedProperty).toBool();
    // Any command clears the Wayland minimised flag; the minimise cases set it again.
    w->setProperty(kMinimisedProperty, QVariant());
    switch (nCmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (w->isWindow() && MinimisingIsUnseen()) {
            // Asked once: a second request would only be another the
            // compositor cannot answer.
            w->setProperty(kMinimisedProperty, true);
            if (minimised && w->isVisible())
                break;
        }
        w->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    // Every other command shows the window. A minimised top-level is restored with showNormal,
    // because a plain show would leave it minimised.
    default:
        if (w->isWindow() && (w->windowState() & Qt::WindowMinimized))
            w->showNormal();
        else
            w->show();
        // Showing a window this way also activates it, so that its keys
        // (F5 in the main frame) work without a click first.
        if (w->isWindow())
            w->activateWindow();
        if (w->isWindow())
            AfxJournal(u"window", AfxU16(w->windowTitle()));
        break;
    }
    return wasVisible;
}

// Paints at once, and only when the widget is visible.
void CWnd::UpdateWindow() {
    if (m_hWnd != nullptr && AfxWidgetFromHandle(m_hWnd)->isVisible())
        AfxWidgetFromHandle(m_hWnd)->repaint();
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && AfxWidgetFromHandle(m_hWnd)->isVisible(); }

BOOL CWnd::IsIconic() const {
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    // Also true while a Wayland minimise request stands unanswered.
    return (w->windowState() & Qt::WindowMinimized) || w->property(kMinimisedProperty).toBool();
}

// Returns TRUE when the window was disabled before the call.
BOOL CWnd::EnableWindow(BOOL enable) {
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && AfxWidgetFromHandle(m_hWnd)->isEnabled(); }

void CWnd::SetWindowText(LPCWSTR text) {
    if (m_hWnd == nullptr)
        return;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    AfxSetWidgetText(w, AfxQString(text));
    if (w->isWindow())
        AfxJournal(u"title", text ? text : u"");
}

void CWnd::GetWindowText(CString& text) const {
    text = m_hWnd ? CString(AfxU16(AfxWidgetText(AfxWidgetFromHandle(m_hWnd)))) : CString();
}

// Counts the copied text in CString units.
int CWnd::GetWindowTextLength() const {
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

CWnd* CWnd::SetFocus() {
    // The previous focus may be a wrapper newly made by FromHandle, or null when neither the
    // focused widget nor its parent has an object.
    CWnd* previous = GetFocus();
    if (m_hWnd != nullptr)
        AfxWidgetFromHandle(m_hWnd)->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus() {
    QWidget* w = QApplication::focusWidget();
    return w ? FromHandle(AfxHandleFromWidget(w)) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    if (m_hWnd == nullptr)
        return 0;
    QVariant v = AfxWidgetFromHandle(m_hWnd)->property(kCtrlIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

// A cached wrapper is tried first. When its control is gone, the search runs again and replaces
// it.
CWnd* CWnd::GetDlgItem(int id) const {
    if (m_hWnd == nullptr)
        return nullptr;
    auto it = m_children.find(id);
    if (it != m_children.end() && it->second->m_hWnd != nullptr) {
        // A control object bound to the control since then takes precedence.
        if (CWnd* permanent = FromHandlePermanent(it->second->m_hWnd))
            return permanent;
        return it->second.get();
    }
    // Searches all descendants and takes the first with a matching ID; its wrapper is then cached
    // under that ID.
    const auto children = AfxWidgetFromHandle(m_hWnd)->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QVariant v = child->property(kCtrlIdProperty);
        if (!v.isValid() || v.toInt() != id)
            continue;
        if (CWnd* permanent = FromHandlePermanent(AfxHandleFromWidget(child)))
            return permanent;
        auto wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = AfxHandleFromWidget(child);
        CWnd* result = wrapper.get();
        QObject::connect(child, &QObject::destroyed, [result] { result->m_hWnd = nullptr; });
        m_children[id] = std::move(wrapper);
        return result;
    }
    return nullptr;
}

CWnd* CWnd::GetParent() const {
    if (m_hWnd == nullptr)
        return nullptr;
    QWidget* parent = AfxWidgetFromHandle(m_hWnd)->parentWidget();
    return parent ? FromHandle(AfxHandleFromWidget(parent)) : nullptr;
}

// The erase flag is ignored; the paint is only scheduled.
void CWnd::Invalidate(BOOL) {
    if (m_hWnd != nullptr)
        AfxWidgetFromHandle(m_hWnd)->update();
}

// The rectangle and region are ignored; RDW_UPDATENOW paints at once, otherwise later.
BOOL CWnd::RedrawWindow(LPCRECT, void*, UINT flags) {
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    if ((flags & RDW_UPDATENOW) && w->isVisible())
        w->repaint();
    else
        w->update();
    return TRUE;
}

HICON CWnd::SetIcon(HICON icon, BOOL) {
    if (m_hWnd != nullptr && icon != nullptr)
        AfxWidgetFromHandle(m_hWnd)->setWindowIcon(*AfxIconFromHandle(icon));
    // The previous icon is never reported.
    return nullptr;
}

// The client origin is always (0, 0); the size is the widget's, without any frame.
void CWnd::GetClientRect(LPRECT rect) const {
    *rect = RECT{0, 0, 0, 0};
    if (m_hWnd == nullptr)
        return;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    rect->right = w->width();
    rect->bottom = w->height();
}

void CWnd::GetWindowRect(LPRECT rect) const {
    *rect = RECT{0, 0, 0, 0};
    if (m_hWnd == nullptr)
        return;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    // A top-level window includes its frame; a child gives its own area in screen coordinates.
    // Right and bottom are exclusive, so left plus width.
    QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::ClientToScreen(LPPOINT point) const {
    if (m_hWnd == nullptr)
        return;
    QPoint p = AfxWidgetFromHandle(m_hWnd)->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

void CWnd::ClientToScreen(LPRECT rect) const {
    POINT origin{0, 0};
    ClientToScreen(&origin);
    rect->left += origin.x, rect->right += origin.x;
    rect->top += origin.y, rect->bottom += origin.y;
}

void CWnd::ScreenToClient(LPPOINT point) const {
    if (m_hWnd == nullptr)
        return;
    QPoint p = AfxWidgetFromHandle(m_hWnd)->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

// The client origin is subtracted. With the origin at (100,50) on screen, (110,60)-(130,80)
// becomes (10,10)-(30,30).
void CWnd::ScreenToClient(LPRECT rect) const {
    POINT origin{0, 0};
    ClientToScreen(&origin);
    rect->left -= origin.x, rect->right -= origin.x;
    rect->top -= origin.y, rect->bottom -= origin.y;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    if (m_hWnd == nullptr)
        return;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    if (w->isWindow()) {
        // The size given is the whole window's; the frame the window manager
        // adds comes off the client area, as it does there.
        AfxPlaceWindow(w, QRect(x, y, width, height));
    } else {
        // Negative sizes are clamped to 0 for child widgets.
        w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    if (repaint && w->isVisible())
        w->update();
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    // Changing the stays-on-top flag hides the window, so it comes first, before the move and size
    // that follow.
    if (!(flags & SWP_NOZORDER) && w->isWindow() &&
        (insertAfter == &wndTopMost || insertAfter == &wndNoTopMost)) {
        bool topmost = insertAfter == &wndTopMost;
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost) {
            bool visible = w->isVisible();
            w->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
            if (visible)
                w->show(); // changing the flags hides a shown window
        }
    }
    if (!(flags & SWP_NOMOVE)) {
        AfxMoveWindow(w, QPoint(x, y));
    }
    if (!(flags & SWP_NOSIZE)) {
        RECT r;
        // The new size keeps the window's current top-left corner. For a top-level window cx and
        // cy are the whole size, frame included.
        GetWindowRect(&r);
        MoveWindow(r.left, r.top, cx, cy, !(flags & SWP_NOREDRAW));
    }
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    return TRUE;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    if (m_hWnd == nullptr)
        return;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    AfxCenterWindow(w, alternateOwner && alternateOwner->m_hWnd
                           ? AfxWidgetFromHandle(alternateOwner->m_hWnd)
                           : w->parentWidget());
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    QWidget* w = AfxWidgetFromHandle(m_hWnd);
    // WM_DESTROY is sent while the widget still exists. The handle and property are cleared and
    // m_bDestroying is set before the delete, so the destroyed handler neither matches nor calls
    // PostNcDestroy again; the explicit call comes last.
    SendMessage(WM_DESTROY);
    m_children.clear();
    m_hWnd = nullptr;
    w->setProperty(kWndProperty, QVariant());
    m_bDestroying = true;
    delete w;
    PostNcDestroy();
    return TRUE;
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Synchronous: it calls WindowProc directly, with no queue.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Queued; returns FALSE for a null handle.
    return PostMessageW(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    CString title;
    // With no caption given, the application title is used; title stays in scope through the call.
    if (caption == nullptr) {
        title.LoadString(AFX_IDS_APP_TITLE);
        caption = title;
    }
    return MessageBoxW(m_hWnd, text, caption, type);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // Commands go their own way through OnCommand. Other messages use the first map entry found
    // for them, and an unknown signature falls back to DefWindowProc.
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (e == nullptr)
        return FALSE;
    switch (e->nSig) {
    case AfxSig_vv:
        (this->*e->pfn.pfn)();
        break;
    case AfxSig_is:
        *result = (this->*e->pfn.pfn_is)(reinterpret_cast<LPCREATESTRUCT>(lParam));
        break;
    case AfxSig_vwii:
        (this->*e->pfn.pfn_vwii)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_vbw:
        (this->*e->pfn.pfn_vbw)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    case AfxSig_vMMI:
        (this->*e->pfn.pfn_vMMI)(reinterpret_cast<MINMAXINFO*>(lParam));
        break;
    case AfxSig_lwl:
        *result = (this->*e->pfn.pfn_lwl)(wParam, lParam);
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Without a control the command comes from a menu (code 0) or an
    // accelerator (code 1); both are plain commands for ON_COMMAND.
    int code = lParam == 0 ? 0 : HIWORD(wParam);
    return OnCmdMsg(LOWORD(wParam), code);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
    // WM_CLOSE is the only message with a default action here: without a handler of its own, a
    // window that is closed is destroyed.
    if (message == WM_CLOSE)
        DestroyWindow();
    return 0;
}

int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }
void CWnd::OnSize(UINT, int, int) {}
// An override that does not call this keeps the window alive when it is closed.
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }
void CWnd::OnShowWindow(BOOL, UINT) {}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {}
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // Only the terminator: lookups go on to CCmdTarget's map.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, {nullptr}, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// --- window functions -------------------------------------------------------

UINT RegisterWindowMessageW(LPCWSTR name) {
    // Numbers are handed out from AFX_REGISTERED_MESSAGE in order of first registration: the first
    // name gets the base, the second base+1. A repeated name gets the same number, and a null name
    // counts as the empty string.
    static std::map<std::u16string, UINT> registered;
    std::u16string key = name ? name : u"";
    auto it = registered.find(key);
    if (it != registered.end())
        return it->second;
    UINT number = AFX_REGISTERED_MESSAGE + static_cast<UINT>(registered.size());
    registered[key] = number;
    return number;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_QUIT ignores the handle and is queued, so the exit happens after the current handler
    // returns.
    if (message == WM_QUIT) {
        if (QCoreApplication::instance() == nullptr)
            return FALSE;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [code = static_cast<int>(wParam)] {
                if (quitHandler())
                    quitHandler()(code);
                else
                    QCoreApplication::exit(code);
            },
            Qt::QueuedConnection);
        return TRUE;
    }
    if (hwnd == nullptr || QCoreApplication::instance() == nullptr)
        return FALSE;
    if (hwnd == HWND_BROADCAST) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [message, wParam, lParam] { SendMessageW(HWND_BROADCAST, message, wParam, lParam); },
            Qt::QueuedConnection);
        return TRUE;
    }
    // The QPointer drops the message when the widget dies before delivery. The object is looked up
    // at delivery, not at posting.
    QPointer<QWidget> target = AfxWidgetFromHandle(hwnd);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, message, wParam, lParam] {
            if (target)
                if (CWnd* wnd = CWnd::FromHandlePermanent(AfxHandleFromWidget(target)))
                    wnd->SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        if (qApp == nullptr)
            return 0;
        // The list of windows is taken before any message is sent, and the pointers become null
        // when a handler deletes a window, so the loop never reaches a deleted widget.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows.append(w);
        for (const QPointer<QWidget>& w : windows)
            if (w != nullptr)
                if (CWnd* wnd = CWnd::FromHandlePermanent(AfxHandleFromWidget(w)))
                    wnd->SendMessage(message, wParam, lParam);
        return 0;
    }
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    return wnd ? wnd->SendMessage(message, wParam, lParam) : 0;
}

BOOL ShowWindow(HWND hwnd, int nCmdShow) {
    // FromHandle gives a control with no object of its own a wrapper, so it can still be shown.
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd ? wnd->ShowWindow(nCmdShow) : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (wnd == nullptr)
        return FALSE;
    wnd->UpdateWindow();
    return TRUE;
}

// Controls with no bound object report FALSE.
BOOL IsWindow(HWND hwnd) { return CWnd::FromHandlePermanent(hwnd) != nullptr; }

int GetSystemMetrics(int index) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return screen->geometry().width();
    case SM_CYSCREEN:
        return screen->geometry().height();
    // The work area: the screen without the panels of the desktop, so that a
    // window parked on its bottom edge stands on the panel.
    case SM_CXFULLSCREEN:
        // The right and bottom edges of the primary screen's work area. On a 1920x1080 screen with
        // a 40-pixel panel at the bottom, SM_CYFULLSCREEN is 1040; with the panel at the top it is
        // 40+1040, which is 1080.
        return screen->availableGeometry().x() + screen->availableGeometry().width();
    case SM_CYFULLSCREEN:
        return screen->availableGeometry().y() + screen->availableGeometry().height();
    default:
        return 0;
    }
}

BOOL GetCursorPos(LPPOINT point) {
    QPoint p = QCursor::pos();
    *point = POINT{p.x(), p.y()};
    // It never fails.
    return TRUE;
}

namespace platform::test {
// Replaces what WM_QUIT does: the handler receives the exit code instead of the event loop ending.
void SetQuitHandler(std::function<void(int)> handler) { quitHandler() = std::move(handler); }
} // namespace platform::test
