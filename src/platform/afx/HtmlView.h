// The browser view: a view that shows web pages (QWebEngineView here).
#pragma once

#include "afx/View.h"

#include <memory>
#include <vector>

#define navOpenInNewWindow 0x1
#define navNoHistory 0x2
#define navNoReadFromCache 0x4
#define navNoWriteToCache 0x8

class CScrollView : public CView {
public:
    static const CRuntimeClass classCScrollView;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCScrollView; }
    // Shows the whole logical area scaled into the window.
    void SetScaleToFitSize(SIZE sizeTotal) { m_totalSize = sizeTotal; }
    // Makes the parent frame just big enough for the view.
    void ResizeParentToFit(BOOL shrinkOnly = TRUE);

protected:
    SIZE m_totalSize{0, 0};
};

class CFormView : public CScrollView {
public:
    static const CRuntimeClass classCFormView;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCFormView; }
};

class CHtmlView : public CFormView {
public:
    static const CRuntimeClass classCHtmlView;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCHtmlView; }

    // Starts loading a page: a GET of the address, or a POST of postData with
    // the given header lines (CR LF separated) when postData is given.
    void Navigate2(LPCWSTR url, DWORD flags = 0, LPCWSTR targetFrame = nullptr,
                   LPCWSTR headers = nullptr, LPVOID postData = nullptr, DWORD postDataLength = 0);
    CString GetLocationURL() const;
    // Called when a page has finished loading.
    virtual void OnDocumentComplete(LPCWSTR url);

protected:
    CHtmlView() = default;
    void* CreateViewWidget(void* parentWidget) override;

private:
    // The web engine takes tens of milliseconds to start and spawns its
    // helper processes; the view's window is a plain container at first and
    // the browser goes into it once the program is idle, or at the first
    // navigation. Navigations made before that are kept and replayed.
    void* Browser() const;
    void StartBrowser();
    struct PendingNavigation;
    void* m_pBrowser = nullptr;
    std::vector<std::shared_ptr<PendingNavigation>> m_pending;
};
