// CDocument: the data side of the document/view pair. The program's document
// holds no data; the class gives views a place to hang from.
#pragma once

#include "afx/CmdTarget.h"
#include "afx/String.h"

#include <vector>

class CView;
class CDocTemplate;
typedef struct __POSITION* POSITION;

class CDocument : public CCmdTarget {
public:
    static const CRuntimeClass classCDocument;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCDocument; }

    CDocument() = default;
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    virtual void DeleteContents() {}
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
    BOOL IsModified() const { return m_bModified; }
    void SetTitle(LPCWSTR title) { m_strTitle = title; }
    const CString& GetTitle() const { return m_strTitle; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& pos) const;

    CDocTemplate* m_pDocTemplate = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::vector<CView*> m_views;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
};
