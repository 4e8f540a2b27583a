/*
 * Builds documents and frame windows from the template's runtime classes. The single-document
 * template keeps at most one document. OpenDocumentFile reuses that document when it exists;
 * otherwise it creates and registers the document first, then the frame, whose creation context
 * carries the document, view class and template. Only then does it call OnNewDocument and the
 * frame's initial update.
 */
#include "afx/DocTemplate.h"

#include "afx/FrameWnd.h"
#include "afx/WinApp.h"

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* docClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(nIDResource), m_pDocClass(docClass), m_pFrameClass(frameClass),
      m_pViewClass(viewClass) {}

void CDocTemplate::AddDocument(CDocument* doc) { doc->m_pDocTemplate = this; }

void CDocTemplate::RemoveDocument(CDocument* doc) { doc->m_pDocTemplate = nullptr; }

CDocument* CDocTemplate::CreateNewDocument() {
    // A class that is missing, or does not create a CDocument, gives null; any object it did
    // create is deleted, not returned.
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    auto* doc = dynamic_cast<CDocument*>(object);
    if (doc == nullptr) {
        delete object;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*) {
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    // Frames are checked the same way as documents: a created object that is not a CFrameWnd is
    // deleted.
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (frame == nullptr) {
        delete object;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr; // the frame has deleted itself
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
    frame->InitialUpdateFrame(doc, makeVisible);
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* docClass,
                                       const CRuntimeClass* frameClass,
                                       const CRuntimeClass* viewClass)
    : CDocTemplate(nIDResource, docClass, frameClass, viewClass) {}

// Clears the document's back pointer so the document does not point at the destroyed template.
CSingleDocTemplate::~CSingleDocTemplate() {
    if (m_pOnlyDoc != nullptr)
        m_pOnlyDoc->m_pDocTemplate = nullptr;
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const {
    // The value 1 only marks that a document exists. GetNextDoc returns it once and clears pos, so
    // a loop over positions visits at most one document.
    return m_pOnlyDoc ? reinterpret_cast<POSITION>(1) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& pos) const {
    CDocument* doc = pos ? m_pOnlyDoc : nullptr;
    pos = nullptr;
    return doc;
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
    CDocTemplate::AddDocument(doc);
    m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
    CDocTemplate::RemoveDocument(doc);
    if (m_pOnlyDoc == doc)
        m_pOnlyDoc = nullptr;
}

// The file name is ignored. An existing document is renewed through OnNewDocument rather than
// replaced.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR, BOOL makeVisible) {
    CDocument* doc = m_pOnlyDoc;
    if (doc != nullptr)
        return doc->OnNewDocument() ? doc : nullptr;
    doc = CreateNewDocument();
    if (doc == nullptr)
        return nullptr;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (frame == nullptr) {
        delete doc;
        return nullptr;
    }
    CWinApp* app = AfxGetApp();
    // The first frame becomes the main window only when the application has none yet.
    if (app != nullptr && app->m_pMainWnd == nullptr)
        app->m_pMainWnd = frame;
    if (!doc->OnNewDocument()) {
        frame->DestroyWindow();
        delete doc;
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}
