#include "afx/HtmlView.h"

#include "afx/FrameWnd.h"
#include "afx/Native.h"

#include <QByteArray>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>

const CRuntimeClass CScrollView::classCScrollView = {"CScrollView", &CView::classCView, nullptr};
const CRuntimeClass CFormView::classCFormView = {"CFormView", &CScrollView::classCScrollView,
                                                 nullptr};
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
        frame->MoveWindow(window.left, window.top, window.right - window.left + dw,
                          window.bottom - window.top + dh);
}

namespace {
// How long after the view's creation the browser starts by itself: the first
// window (the login dialog) is on screen by then.
const int kBrowserWarmUpMs = 300;
} // namespace

struct CHtmlView::PendingNavigation {
    QWebEngineHttpRequest request;
};

void* CHtmlView::CreateViewWidget(void* parentWidget) {
    auto* container = new QWidget(static_cast<QWidget*>(parentWidget));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    QTimer::singleShot(kBrowserWarmUpMs, container, [this] { StartBrowser(); });
    return container;
}

void* CHtmlView::Browser() const { return m_pBrowser; }

void CHtmlView::StartBrowser() {
    if (m_pBrowser != nullptr || m_hWnd == nullptr)
        return;
    auto* container = static_cast<QWidget*>(GetWidget());
    auto* view = new QWebEngineView(container);
    container->layout()->addWidget(view);
    QObject::connect(view, &QWebEngineView::loadFinished, [this, view](bool) {
        OnDocumentComplete(view->url().toString().toStdU16String().c_str());
    });
    m_pBrowser = view;
    // Making the page starts the engine and its helper processes now, so the
    // first page after login does not wait for them.
    view->page();
    for (const auto& navigation : m_pending)
        view->load(navigation->request);
    m_pending.clear();
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD, LPCWSTR, LPCWSTR headers, LPVOID postData,
                          DWORD postDataLength) {
    if (m_hWnd == nullptr)
        return;
    QUrl address(AfxQString(url));
    QWebEngineHttpRequest request(address, postData ? QWebEngineHttpRequest::Post
                                                    : QWebEngineHttpRequest::Get);
    if (postData != nullptr) {
        const QStringList lines =
            AfxQString(headers).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            int colon = line.indexOf(u':');
            if (colon > 0)
                request.setHeader(line.left(colon).trimmed().toLatin1(),
                                  line.mid(colon + 1).trimmed().toUtf8());
        }
        request.setPostData(
            QByteArray(static_cast<const char*>(postData), static_cast<qsizetype>(postDataLength)));
    }
    if (auto* view = static_cast<QWebEngineView*>(Browser())) {
        view->load(request);
        return;
    }
    // Only the last navigation matters: a later one replaces an earlier one.
    m_pending.assign(1, std::make_shared<PendingNavigation>(PendingNavigation{request}));
    QTimer::singleShot(0, static_cast<QWidget*>(GetWidget()), [this] { StartBrowser(); });
}

CString CHtmlView::GetLocationURL() const {
    if (auto* view = static_cast<QWebEngineView*>(Browser()))
        return CString(view->url().toString().toStdU16String());
    return m_pending.empty() ? CString()
                             : CString(m_pending.back()->request.url().toString().toStdU16String());
}

void CHtmlView::OnDocumentComplete(LPCWSTR) {}
