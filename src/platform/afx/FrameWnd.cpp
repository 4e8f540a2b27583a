#include "afx/FrameWnd.h"

#include "afx/Document.h"
#include "afx/MenuBuilder.h"
#include "afx/View.h"
#include "afx/WinApp.h"
#include "win/Icons.h"
#include "win/Native.h"
#include "win/Resources.h"

#include <QAction>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

const CRuntimeClass CFrameWnd::classCFrameWnd = {"CFrameWnd", &CObject::classCObject, nullptr};

// WM_CREATE makes the frame's view, also for frames whose own map does not
// handle it.
// clang-format off
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()
// clang-format on

namespace {

QKeySequence keyOf(const AFX_ACCEL& accel) {
    int key = accel.key;
    if (accel.key >= 0x70 && accel.key <= 0x87) // VK_F1..VK_F24
        key = Qt::Key_F1 + (accel.key - 0x70);
    int modifiers = 0;
    if (accel.fVirt & FCONTROL)
        modifiers |= Qt::ControlModifier;
    if (accel.fVirt & FSHIFT)
        modifiers |= Qt::ShiftModifier;
    if (accel.fVirt & FALT)
        modifiers |= Qt::AltModifier;
    return QKeySequence(key | modifiers);
}

} // namespace

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd*, CCreateContext* context) {
    m_nIDHelp = nIDResource;
    auto* window = new QMainWindow(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The frame's title is the first part of its document string.
    CString docString;
    docString.LoadString(nIDResource);
    int newline = docString.Find(u'\n');
    window->setWindowTitle(AfxQString(newline >= 0 ? docString.Left(newline) : docString));
    if (const AFX_MENUTEMPLATE* menu = AfxFindMenu(nIDResource))
        // Menu items send their command to the frame as WM_COMMAND.
        AfxAddMenuItems(window->menuBar(), menu->items, menu->itemCount,
                        [this](UINT id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); });
    if (const AFX_ACCELTABLE* table = AfxFindAccelerators(nIDResource)) {
        for (int i = 0; i < table->count; ++i) {
            auto* shortcut = new QShortcut(keyOf(table->entries[i]), window);
            UINT id = table->entries[i].cmd;
            QObject::connect(shortcut, &QShortcut::activated,
                             [this, id] { SendMessage(WM_COMMAND, MAKEWPARAM(id, 1), 0); });
        }
    }
    if (HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource)))
        window->setWindowIcon(*reinterpret_cast<QIcon*>(icon));
    AttachWidget(window);

    CREATESTRUCT cs{};
    cs.style = static_cast<LONG>(style);
    cs.lpCreateParams = context;
    cs.lpszName = nullptr;
    if (!PreCreateWindow(cs)) {
        DestroyWindow(); // deletes this frame
        return FALSE;
    }
    // Without a sizing border the frame keeps the size the program gives
    // it. The window manager learns that as min = max, which tiling window
    // managers take for a window to leave floating at its size.
    if (!(cs.style & WS_THICKFRAME))
        window->setFixedSize(window->size());
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(); // deletes this frame
        return FALSE;
    }
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
    return OnCreateClient(cs, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (context != nullptr && context->m_pNewViewClass != nullptr)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    CObject* object = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CView*>(object);
    if (view == nullptr) {
        delete object;
        return nullptr;
    }
    if (context->m_pCurrentDoc != nullptr)
        context->m_pCurrentDoc->AddView(view);
    if (!view->Create(this, id)) {
        if (view->m_hWnd != nullptr)
            view->DestroyWindow(); // deletes the view
        else
            delete view;
        return nullptr;
    }
    static_cast<QMainWindow*>(GetWidget())
        ->setCentralWidget(static_cast<QWidget*>(view->GetWidget()));
    SetActiveView(view);
    return view;
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (m_hWnd != nullptr)
        if (QLayout* layout = AfxWidgetFromHandle(m_hWnd)->layout())
            layout->activate();
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    if (nCmdShow == -1)
        nCmdShow = AfxGetApp() ? AfxGetApp()->m_nCmdShow : SW_SHOWNORMAL;
    if (m_hWnd == nullptr)
        return;
    QWidget* window = AfxWidgetFromHandle(m_hWnd);
    // A frame's first showing waits for the event loop, so that a program
    // that hides its new frame at once (one that lives in the notification
    // area) never has it flash on the screen.
    if (nCmdShow != SW_HIDE && !window->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        m_bShowPending = true;
        QTimer::singleShot(0, window, [this, nCmdShow] {
            if (m_bShowPending) {
                ShowWindow(nCmdShow);
                AfxWidgetFromHandle(m_hWnd)->raise();
            }
        });
        return;
    }
    ShowWindow(nCmdShow);
    if (nCmdShow != SW_HIDE)
        window->raise();
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
    if (m_pActiveView != nullptr)
        m_pActiveView->OnInitialUpdate();
    if (makeVisible)
        ActivateFrame(-1);
}

CDocument* CFrameWnd::GetActiveDocument() const {
    return m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
}

// Commands go to the active view, then the frame, then the application.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode) {
    if (m_pActiveView != nullptr && m_pActiveView->OnCmdMsg(nID, nCode))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode);
}

void CFrameWnd::PostNcDestroy() {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    delete this;
}
