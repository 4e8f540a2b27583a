// The browser view: a view that shows web pages (QWebEngineView here).
#pragma once

#include "afx/View.h"
#include "com/Com.h"

#define navOpenInNewWindow 0x1
#define navNoHistory 0x2
#define navNoReadFromCache 0x4
#define navNoWriteToCache 0x8

class CHtmlView;
namespace platform::test {
// The engine's side of a browser view, for tests: the length of its history,
// and whether a hidden page has given back its renderer.
int BrowserHistoryCount(const CHtmlView* view);
bool BrowserPageReleased(const CHtmlView* view);
} // namespace platform::test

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
    ~CHtmlView() override;

    // Starts loading a page: a GET of the address, or a POST of postData with
    // the given header lines (CR LF separated) when postData is given. A
    // "file://" address names a local file by its absolute path, written as
    // it is (spaces and non-ASCII characters unescaped).
    void Navigate2(LPCWSTR url, DWORD flags = 0, LPCWSTR targetFrame = nullptr,
                   LPCWSTR headers = nullptr, LPVOID postData = nullptr, DWORD postDataLength = 0);
    CString GetLocationURL() const;
    // The document last loaded completely, with one reference for the caller;
    // null before the first one, or when it could not be read. It offers
    // IHTMLDocument2 only when it is an HTML document.
    LPDISPATCH GetHtmlDocument() const;
    // Called when a page has finished loading and its markup can be read.
    virtual void OnDocumentComplete(LPCWSTR url);

    struct Browser; // the engine side, internal to the platform

protected:
    CHtmlView() = default;
    void* CreateViewWidget(void* parentWidget) override;

private:
    friend int platform::test::BrowserHistoryCount(const CHtmlView* view);
    friend bool platform::test::BrowserPageReleased(const CHtmlView* view);
    Browser* m_pBrowser = nullptr;
};
