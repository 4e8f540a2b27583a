#include "afx/View.h"

#include "afx/Document.h"
#include "afx/FrameWnd.h"

#include <QWidget>

const CRuntimeClass CView::classCView = {"CView", &CObject::classCObject, nullptr};

// clang-format off
BEGIN_MESSAGE_MAP(CView, CWnd)
END_MESSAGE_MAP()
// clang-format on

CView::~CView() {
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
    if (m_pFrame != nullptr && m_pFrame->GetActiveView() == this)
        m_pFrame->SetActiveView(nullptr);
}

void* CView::CreateViewWidget(void* parentWidget) {
    return new QWidget(static_cast<QWidget*>(parentWidget));
}

BOOL CView::Create(CFrameWnd* frame, UINT id) {
    auto* parent = static_cast<QWidget*>(frame->GetWidget());
    auto* widget = static_cast<QWidget*>(CreateViewWidget(parent));
    if (widget == nullptr)
        return FALSE;
    widget->setProperty("afx.ctrlid", static_cast<int>(id));
    AttachWidget(widget);
    m_pFrame = frame;
    CREATESTRUCT cs{};
    return SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::PostNcDestroy() { delete this; }
