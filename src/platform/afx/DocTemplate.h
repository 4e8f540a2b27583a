// Document templates: which document, frame and view classes make up a
// document of the program, and the resources of its frame.
#pragma once

#include "afx/CmdTarget.h"
#include "afx/Document.h"

#include <vector>

// Declared here only for the pointer types of CreateNewFrame and InitialUpdateFrame, so this
// header needs no frame header.
class CFrameWnd;

// Base of the templates: the document list and the opening of files are left to subclasses, and
// the constructor is protected, so only a subclass is ever built.
class CDocTemplate : public CCmdTarget {
public:
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;

    virtual POSITION GetFirstDocPosition() const = 0;
    virtual CDocument* GetNextDoc(POSITION& pos) const = 0;
    // Not pure, unlike the list walk above; a document whose m_pDocTemplate is set calls
    // RemoveDocument on it from its destructor.
    virtual void AddDocument(CDocument* doc);
    virtual void RemoveDocument(CDocument* doc);
    virtual CDocument* OpenDocumentFile(LPCWSTR pathName, BOOL makeVisible = TRUE) = 0;

    CDocument* CreateNewDocument();
    CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);

protected:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
};

class CSingleDocTemplate : public CDocTemplate {
public:
    CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* docClass,
                       const CRuntimeClass* frameClass, const CRuntimeClass* viewClass);
    ~CSingleDocTemplate() override;

    POSITION GetFirstDocPosition() const override;
    CDocument* GetNextDoc(POSITION& pos) const override;
    void AddDocument(CDocument* doc) override;
    void RemoveDocument(CDocument* doc) override;
    CDocument* OpenDocumentFile(LPCWSTR pathName, BOOL makeVisible = TRUE) override;

private:
    // The one document this template keeps, null until one is added.
    CDocument* m_pOnlyDoc = nullptr;
};
