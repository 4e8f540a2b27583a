// The line between the program and its web engine's process: one connected
// local socket, messages of a kind and its fields (QDataStream), each framed
// by its length. Both ends use it from their event loops.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform::browser {

enum class Kind : quint8 {
    // The program to the engine.
    Hello = 1, // language, pop-up blocker off, window to draw in, size, icon, title,
               // cookies, markup and address of a page to show again
    Navigate,  // request, no history, pop-up blocker off
    Size,      // width, height
    Quit,      // sends a picture, then ends
    Ping,
    Focus,     // the frame gave the page the keyboard
    KeyInput,  // press, key, modifiers, text, auto-repeat: typed while the page's
               // window had no keyboard of its own
    // The engine to the program.
    Ready = 64,
    LoadStarted,
    LoadFinished,
    Document, // url, read, type, has body, body, markup, history count
    Journal,  // kind, text
    Cookie,   // added (or removed), raw form
    Readers,  // reading windows open
    Key,      // key, modifiers: a key of the program's (F5, Alt+letter)
    Picture,  // the view's last rendering (a QImage)
    Pong,
};

// Writes a message of the kind with its fields.
template <typename... Fields> QByteArray Message(Kind kind, const Fields&... fields) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << static_cast<quint8>(kind);
    ((out << fields), ...);
    return bytes;
}

class Channel final : public QObject {
public:
    // The biggest message either end takes; a longer one ends the line.
    static constexpr qsizetype kMaxMessage = 64 * 1024 * 1024;

    // Takes over the socket `fd`. `received` hears each message (its kind
    // first), `closed` once, when the other end has gone or broke the rules.
    Channel(int fd, QObject* parent, std::function<void(QDataStream&, Kind)> received,
            std::function<void()> closed);
    ~Channel() override;

    // Queues a message; it is written as the socket takes it.
    void send(const QByteArray& message);
    // Writes what is queued, waiting up to the given time (at the end).
    void flush(int timeoutMs);
    bool open() const { return m_fd >= 0; }

private:
    void readable();
    void writable();
    void close();

    int m_fd;
    QSocketNotifier* m_read;
    QSocketNotifier* m_write;
    QByteArray m_in;
    QByteArray m_out;
    std::function<void(QDataStream&, Kind)> m_received;
    std::function<void()> m_closed;
};

} // namespace platform::browser
