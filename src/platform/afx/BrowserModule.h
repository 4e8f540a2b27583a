// The web engine behind the browser view. On X11 it runs in a process of its
// own, pinewick-browser beside the executable, which the view starts while it
// needs pages and lets end when it does not (RemoteBrowser.h): the engine
// takes far more memory than the rest of the program, and the program spends
// most of its life hidden. Where a window of another process cannot be
// embedded (Wayland), the view loads the same engine as the module
// pinewick-browser.so into the program instead. This header is all that the
// view and the engine know of each other.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace platform::browser {

// What the program does for the engine.
struct Host {
    // A line of the journal (see AfxJournal).
    void (*journal)(const QString& kind, const QString& a);
    // Whether the user lets pages open windows by themselves.
    bool (*popupBlockerOff)();
    // The language of the program's texts, as a tag for Accept-Language.
    QString (*language)();
};

struct Request {
    QUrl url;
    bool post = false;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A document that has finished loading.
struct Document {
    QUrl url;
    bool read = false;           // whether its content could be read at all
    QString contentType;         // as the browser reports it; empty when not read
    std::optional<QString> body; // the body's markup, when it has one
    // The whole document's markup when the page can be shown again from it
    // exactly as it is (no scripts, no refresh, no frames, nothing fetched);
    // empty otherwise.
    QString markup;
    int historyCount = -1; // the length of the page's history after it
};

// The engine side of one view. It belongs to the view's container widget
// (a QObject child of it) and goes with it.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void navigate(const Request& request, bool noHistory) = 0;
    // Shows a page again from its markup (see Document::markup) without
    // asking its server; no new document comes of it.
    virtual void showAgain(const QString& markup, const QUrl& url) = 0;
    virtual QUrl url() const = 0;
    // The length of the page's history, and whether a hidden page has given
    // back its renderer (for tests).
    virtual int historyCount() const = 0;
    virtual bool released() const = 0;
};

// Makes the browser in `container` (a widget with a layout) and starts the
// engine; `loaded` hears of every new document. The module exports it as
// kCreateSymbol.
using CreateFunction = Engine* (*)(const Host& host, QWidget* container,
                                   std::function<void(const Document&)> loaded);
inline constexpr char kModuleFile[] = "pinewick-browser.so";
inline constexpr char kCreateSymbol[] = "pinewick_browser_create";

inline bool IsHtmlType(const QString& contentType) {
    return contentType.compare(u"text/html", Qt::CaseInsensitive) == 0 ||
           contentType.compare(u"application/xhtml+xml", Qt::CaseInsensitive) == 0;
}

} // namespace platform::browser
