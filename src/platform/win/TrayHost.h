// Internal to the platform layer: which notification-area hosts the desktop
// offers now, and when one comes (back).
#pragma once

#include <QObject>

class TrayHostMonitor : public QObject {
    Q_OBJECT

public:
    // Made at first use, once the application object exists.
    static TrayHostMonitor* Instance();

    // A StatusNotifierItem host is registered on the session bus.
    bool StatusNotifierHost() const { return m_statusNotifier; }
    // The program's icons are StatusNotifierItems (else XEmbed icons). Qt
    // chooses the kind once, at the first question about the tray, by
    // whether a StatusNotifierItem host is there then, and keeps it.
    bool StatusNotifierIcons() const { return m_statusNotifierIcons; }
    // A tray that shows the program's icons is there now: one of the kind
    // Qt chose. (A host of the other kind that starts later shows nothing.)
    bool Available() const { return m_statusNotifierIcons ? m_statusNotifier : m_xembed; }

    // Reports a host appearing, as a panel that starts would (tests).
    void SimulateHostAppeared() { emit hostAppeared(); }

signals:
    // A tray host appeared: a panel started, or restarted after it ended.
    void hostAppeared();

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
