/*
 * Keeps a document and its views linked both ways: AddView and RemoveView update m_views and each
 * view's m_pDocument together, and the destructor unhooks every remaining view and its template so
 * none keeps a pointer to a freed document.
 */
#include "afx/Document.h"

#include "afx/DocTemplate.h"
#include "afx/View.h"

#include <algorithm>

const CRuntimeClass CDocument::classCDocument = {"CDocument", &CObject::classCObject, nullptr};

// clang-format off
BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()
// clang-format on

CDocument::~CDocument() {
    for (CView* view : m_views)
        view->m_pDocument = nullptr;
    if (m_pDocTemplate != nullptr)
        m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::AddView(CView* view) {
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (view->m_pDocument == this)
        view->m_pDocument = nullptr;
}

POSITION CDocument::GetFirstViewPosition() const {
    // A position is a 1-based index cast to a pointer, so null can mean none left: with three
    // views GetNextView yields positions 1, 2, 3 and then null.
    return m_views.empty() ? nullptr : reinterpret_cast<POSITION>(1);
}

CView* CDocument::GetNextView(POSITION& pos) const {
    auto index = reinterpret_cast<uintptr_t>(pos);
    if (index == 0 || index > m_views.size())
        return pos = nullptr, nullptr;
    CView* view = m_views[index - 1];
    pos = index < m_views.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
    return view;
}
