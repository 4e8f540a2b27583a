// CView: the window of a frame that shows its document.
#pragma once

#include "afx/Wnd.h"

class CDocument;
class CFrameWnd;

#define AFX_IDW_PANE_FIRST 0xE900

class CView : public CWnd {
public:
    static const CRuntimeClass classCView;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCView; }

    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const { return m_pFrame; }

    // Creates the view's platform window inside the frame.
    virtual BOOL Create(CFrameWnd* frame, UINT id);
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);

    CDocument* m_pDocument = nullptr;

protected:
    CView() = default;
    // Makes the platform window of the view; a plain view is an empty widget.
    virtual void* CreateViewWidget(void* parentWidget);
    void PostNcDestroy() override; // a view deletes itself with its window
    DECLARE_MESSAGE_MAP()

private:
    friend class CFrameWnd;
    CFrameWnd* m_pFrame = nullptr;
};
