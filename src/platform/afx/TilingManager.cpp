#include "afx/TilingManager.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kMagic[] = "i3-ipc";
const size_t kMagicSize = sizeof(kMagic) - 1;
const uint32_t kRunCommand = 0;
const uint32_t kGetWorkspaces = 1;
const uint32_t kGetTree = 4;
const int kTimeoutMs = 250; // the UI waits at most this long for one answer
const char* const kGenerationProperty = "afx.tilingGeneration";

// sway names its socket in SWAYSOCK (and I3SOCK), i3 in I3SOCK, for every
// program started in the session.
std::string SocketPath() {
    for (const char* name : {"SWAYSOCK", "I3SOCK"})
        if (const char* path = std::getenv(name); path != nullptr && *path != '\0')
            return path;
    return {};
}

bool TransferAll(int fd, char* data, size_t size, bool sending) {
    while (size > 0) {
        pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        if (poll(&p, 1, kTimeoutMs) != 1)
            return false;
        ssize_t n = sending ? send(fd, data, size, MSG_NOSIGNAL) : recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One message and its answer's payload: "i3-ipc", payload length and type
// in the machine's byte order, payload.
std::optional<QByteArray> Exchange(uint32_t type, const QByteArray& payload) {
    const std::string path = SocketPath();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    std::optional<QByteArray> answer;
    QByteArray message(kMagic, kMagicSize);
    uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof(header));
    message.append(payload);
    char reply[kMagicSize + sizeof(header)];
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        TransferAll(fd, message.data(), message.size(), true) &&
        TransferAll(fd, reply, sizeof(reply), false) &&
        std::memcmp(reply, kMagic, kMagicSize) == 0) {
        std::memcpy(header, reply + kMagicSize, sizeof(header));
        QByteArray body(static_cast<qsizetype>(header[0]), '\0');
        if (header[0] < (64u << 20) && TransferAll(fd, body.data(), body.size(), false))
            answer = body;
    }
    close(fd);
    return answer;
}

QRect RectOf(const QJsonValue& value) {
    QJsonObject r = value.toObject();
    return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                 r.value("height").toInt());
}

// The window's container in the window manager's tree.
struct Container {
    qint64 id = 0;
    bool floating = false;
    QRect outer; // decorations included
    QRect area;  // the usable part of its workspace (without bars)
};

std::optional<Container> FindContainer(const QJsonObject& node, QWidget* window,
                                       const QJsonObject& parent, QRect area) {
    const QString type = node.value("type").toString();
    if (type == "workspace")
        area = RectOf(node.value("rect"));
    // An X11 window is known by its id; a Wayland one by the process and
    // its title.
    bool ours = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? node.value("window").toInteger() == static_cast<qint64>(window->winId())
                    : node.value("pid").toInteger() == getpid() &&
                          node.value("name").toString() == window->windowTitle();
    if (ours && node.contains("window_rect")) {
        Container found;
        found.id = node.value("id").toInteger();
        found.area = area;
        if (parent.value("type").toString() == "floating_con") {
            // i3: the window sits in a floating container that holds its
            // decorations.
            found.floating = true;
            found.outer = RectOf(parent.value("rect"));
        } else {
            // sway: the container is the floating one, its title bar above
            // its rectangle.
            found.floating = type == "floating_con";
            int title = RectOf(node.value("deco_rect")).height();
            found.outer = RectOf(node.value("rect")).adjusted(0, -title, 0, 0);
        }
        return found;
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(list).toArray())
            if (auto found = FindContainer(child.toObject(), window, node, area))
                return found;
    return std::nullopt;
}

bool Run(const QString& command) {
    auto answer = Exchange(kRunCommand, command.toUtf8());
    if (!answer)
        return false;
    const QJsonArray results = QJsonDocument::fromJson(*answer).array();
    return !results.isEmpty() && results.first().toObject().value("success").toBool();
}

// One try; false while the window manager has not put the window in place.
bool Attempt(QWidget* window, const QRect& wanted) {
    auto tree = Exchange(kGetTree, {});
    if (!tree)
        return false;
    auto found = FindContainer(QJsonDocument::fromJson(*tree).object(), window, {}, QRect());
    if (!found)
        return false; // not taken on yet
    const QString criteria = QString("[con_id=%1] ").arg(found->id);
    if (!found->floating) {
        Run(criteria + "floating enable");
        return false; // its floating size is known next time
    }
    // The whole window, decorations included, inside the workspace's area.
    QRect target(wanted.topLeft(), found->outer.size());
    QRect area = found->area.isValid() ? found->area : target;
    target.moveLeft(
        std::max(area.left(), std::min(target.left(), area.right() + 1 - target.width())));
    target.moveTop(
        std::max(area.top(), std::min(target.top(), area.bottom() + 1 - target.height())));
    if (found->outer.topLeft() == target.topLeft())
        return true;
    Run(criteria + QString("move absolute position %1 %2").arg(target.left()).arg(target.top()));
    return false; // checked on the next try
}

} // namespace

std::optional<QRect> AfxTilingWorkArea() {
    if (SocketPath().empty())
        return std::nullopt;
    auto answer = Exchange(kGetWorkspaces, {});
    if (!answer)
        return std::nullopt;
    for (const QJsonValue& workspace : QJsonDocument::fromJson(*answer).array())
        if (workspace.toObject().value("focused").toBool())
            return RectOf(workspace.toObject().value("rect"));
    return std::nullopt;
}

bool AfxPlaceOnTilingManager(QWidget* window, const QRect& outer) {
    if (SocketPath().empty() || window == nullptr || !window->isWindow())
        return false;
    // A later request supersedes the tries left of an earlier one.
    const int generation = window->property(kGenerationProperty).toInt() + 1;
    window->setProperty(kGenerationProperty, generation);
    QPointer<QWidget> target = window;
    for (int ms : {0, 100, 300, 700, 1500, 3000})
        QTimer::singleShot(ms, window, [target, outer, generation] {
            if (target && target->isVisible() &&
                target->property(kGenerationProperty).toInt() == generation &&
                Attempt(target, outer))
                target->setProperty(kGenerationProperty, generation + 1000000);
        });
    return true;
}
