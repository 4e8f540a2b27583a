/*
 * Frames messages over a socket descriptor as a 4-byte big-endian length and then the payload,
 * whose first byte is the kind. send queues a frame and writes what the socket takes, and the
 * write notifier finishes the rest. The read notifier gathers bytes and hands each whole frame to
 * the received callback. close runs once, stops both notifiers and calls the closed callback.
 */
#include "afx/BrowserChannel.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::browser {

Channel::Channel(int fd, QObject* parent, std::function<void(QDataStream&, Kind)> received,
                 std::function<void()> closed)
    : QObject(parent), m_fd(fd), m_received(std::move(received)), m_closed(std::move(closed)) {
    // Non-blocking mode lets the read and write loops stop at EAGAIN instead of stalling the event
    // loop. FD_CLOEXEC keeps the descriptor out of child processes.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_read = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    // Writes are watched only while bytes wait in m_out, and writable switches this on and off.
    m_write->setEnabled(false);
    connect(m_read, &QSocketNotifier::activated, this, [this] { readable(); });
    connect(m_write, &QSocketNotifier::activated, this, [this] { writable(); });
}

Channel::~Channel() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void Channel::send(const QByteArray& message) {
    if (m_fd < 0)
        return;
    char length[4];
    // A 5-byte message is sent as 00 00 00 05 followed by its bytes.
    qToBigEndian(static_cast<quint32>(message.size()), length);
    m_out.append(length, 4).append(message);
    writable();
}

void Channel::flush(int timeoutMs) {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        pollfd p{m_fd, POLLOUT, 0};
        // A timeout or a poll error ends the flush with the rest still queued.
        if (poll(&p, 1, timeoutMs) <= 0)
            return;
        writable();
    }
}

void Channel::writable() {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error that closes the channel, not a
        // SIGPIPE.
        ssize_t n = ::send(m_fd, m_out.constData(), static_cast<size_t>(m_out.size()),
                           MSG_NOSIGNAL);
        if (n > 0) {
            m_out.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            close();
            return;
        }
    }
    if (m_fd >= 0)
        m_write->setEnabled(!m_out.isEmpty());
}

void Channel::readable() {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_in.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A return of 0 (orderly shutdown) and any error other than those above end the channel.
        close(); // the other end has gone
        return;
    }
    // The callback may delete or close the channel. alive and m_fd show this, so m_in is not
    // touched afterwards.
    QPointer<Channel> alive(this);
    qsizetype at = 0;
    while (m_in.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_in.constData() + at);
        // Every message holds at least its kind byte, so length 0 is invalid. Anything over
        // kMaxMessage closes the channel rather than buffering it.
        if (length == 0 || length > kMaxMessage) {
            close();
            return;
        }
        if (m_in.size() - at - 4 < static_cast<qsizetype>(length))
            break;
        const QByteArray message = m_in.mid(at + 4, length);
        at += 4 + length;
        QDataStream in(message);
        quint8 kind = 0;
        in >> kind;
        m_received(in, static_cast<Kind>(kind));
        if (alive == nullptr || m_fd < 0)
            return;
    }
    // The handled frames are removed in one go, and a partial frame stays for the next read.
    m_in.remove(0, at);
}

void Channel::close() {
    if (m_fd < 0)
        return;
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    // The callback runs after m_fd is reset, so a send or close it makes does nothing.
    if (m_closed)
        m_closed();
}

} // namespace platform::browser
