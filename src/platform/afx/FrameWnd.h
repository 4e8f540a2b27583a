// CFrameWnd: a top-level window with a menu bar, accelerators and one view.
#pragma once

#include "afx/Wnd.h"

class CView;
class CDocument;
class CDocTemplate;

struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_THICKFRAME 0x00040000L // the user may resize the frame
#define WS_MAXIMIZEBOX 0x00010000L
#define FWS_ADDTOTITLE 0x00008000L

class CFrameWnd : public CWnd {
public:
    static const CRuntimeClass classCFrameWnd;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCFrameWnd; }

    CFrameWnd() = default;

    // Creates the frame from resource nIDResource: its menu, accelerators,
    // icon and title; then the view named by the context.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    CView* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView* view) { m_pActiveView = view; }
    virtual void RecalcLayout(BOOL notify = TRUE);
    virtual void ActivateFrame(int nCmdShow = -1);
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    CDocument* GetActiveDocument() const;

    BOOL OnCmdMsg(UINT nID, int nCode) override;

protected:
    int OnCreate(LPCREATESTRUCT createStruct) override;
    virtual BOOL OnCreateClient(LPCREATESTRUCT createStruct, CCreateContext* context);
    CWnd* CreateView(CCreateContext* context, UINT id);
    void PostNcDestroy() override; // a frame deletes itself with its window
    DECLARE_MESSAGE_MAP()

private:
    CView* m_pActiveView = nullptr;
    UINT m_nIDHelp = 0;
};
