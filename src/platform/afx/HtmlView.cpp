#include "afx/HtmlView.h"

#include "afx/FrameWnd.h"
#include "afx/Native.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>

const CRuntimeClass CScrollView::classCScrollView = {"CScrollView", &CView::classCView, nullptr};
const CRuntimeClass CFormView::classCFormView = {"CFormView", &CScrollView::classCScrollView, nullptr};
const CRuntimeClass CHtmlView::classCHtmlView = {"CHtmlView", &CFormView::classCFormView, nullptr};

void CScrollView::ResizeParentToFit(BOOL shrinkOnly) {
    CFrameWnd* frame = GetParentFrame();
    if (frame == nullptr || m_hWnd == nullptr)
        return;
    RECT view, window;
    GetClientRect(&view);
    frame->GetWindowRect(&window);
    int dw = m_totalSize.cx - (view.right - view.left);
    int dh = m_totalSize.cy - (view.bottom - view.top);
    if (shrinkOnly) {
        dw = std::min(dw, 0);
        dh = std::min(dh, 0);
    }
    if (dw != 0 || dh != 0)
        frame->MoveWindow(window.left, window.top, window.right - window.left + dw, window.bottom - window.top + dh);
}

void* CHtmlView::CreateViewWidget(void* parentWidget) {
    auto* view = new QWebEngineView(static_cast<QWidget*>(parentWidget));
    QObject::connect(view, &QWebEngineView::loadFinished, [this, view](bool) {
        OnDocumentComplete(view->url().toString().toStdU16String().c_str());
    });
    return view;
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD, LPCWSTR, LPCWSTR headers, LPVOID postData, DWORD postDataLength) {
    if (m_hWnd == nullptr)
        return;
    auto* view = static_cast<QWebEngineView*>(GetWidget());
    QUrl address(AfxQString(url));
    if (postData == nullptr) {
        view->load(address);
        return;
    }
    QWebEngineHttpRequest request(address, QWebEngineHttpRequest::Post);
    const QStringList lines = AfxQString(headers).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        int colon = line.indexOf(u':');
        if (colon > 0)
            request.setHeader(line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toUtf8());
    }
    request.setPostData(QByteArray(static_cast<const char*>(postData), static_cast<qsizetype>(postDataLength)));
    view->load(request);
}

CString CHtmlView::GetLocationURL() const {
    if (m_hWnd == nullptr)
        return CString();
    return CString(static_cast<QWebEngineView*>(GetWidget())->url().toString().toStdU16String());
}

void CHtmlView::OnDocumentComplete(LPCWSTR) {}
