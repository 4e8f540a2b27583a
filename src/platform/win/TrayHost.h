// Internal to the platform layer: which notification-area hosts the desktop
// offers now, and when one comes (back).
#pragma once

#include <QObject>
#include <QString>

// The StatusNotifierItem watcher on the session bus, where items and hosts
// register: its name (also its interface's) and object.
inline constexpr QLatin1String kWatcherService("org.kde.StatusNotifierWatcher");
inline constexpr QLatin1String kWatcherPath("/StatusNotifierWatcher");

class TrayHostMonitor : public QObject {
    Q_OBJECT

public:
    // Made at first use, once the application object exists.
    static TrayHostMonitor* Instance();

    // A StatusNotifierItem host is registered on the session bus.
    bool StatusNotifierHost() const { return m_statusNotifier; }
    // Qt's icons are StatusNotifierItems (else XEmbed icons). Qt chooses the
    // kind once, at the first question about the tray, by whether a
    // StatusNotifierItem host is there then, and keeps it.
    bool StatusNotifierIcons() const { return m_statusNotifierIcons; }
    // The program's icons are StatusNotifierItems of our own: Qt's are XEmbed
    // icons and a StatusNotifierItem host has come since. (Hosts that show
    // both kinds place the published menu at the icon; others show no other.)
    bool OwnStatusNotifierItems() const { return !m_statusNotifierIcons && m_statusNotifier; }
    // A tray that shows the program's icons is there now. (With Qt's
    // StatusNotifierItems, an XEmbed tray that starts later shows nothing.)
    bool Available() const { return m_statusNotifier || (!m_statusNotifierIcons && m_xembed); }

    // Reports a host appearing, as a panel that starts would (tests).
    void SimulateHostAppeared() { emit hostAppeared(); }

signals:
    // A tray host appeared: a panel started, or restarted after it ended.
    void hostAppeared();
    // A host of either kind came or went.
    void hostsChanged();

private slots:
    void OnXEmbedTrayChanged();
    void OnStatusNotifierChanged();

private:
    TrayHostMonitor();
    bool QueryStatusNotifierHost() const;

    bool m_statusNotifier = false;
    bool m_statusNotifierIcons = false;
    bool m_xembed = false;
};
