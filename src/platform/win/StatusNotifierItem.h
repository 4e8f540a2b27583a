// Internal to the platform layer: a notification-area icon published as a
// StatusNotifierItem of our own, its menu as a com.canonical.dbusmenu object.
//
// Qt makes its tray icons StatusNotifierItems only when a host of that kind
// is there at its first question about the tray, and keeps its choice: when
// such a host comes later (a panel started after the program, a desktop
// extension turned on), this item stands in for the XEmbed icon. The host
// then shows the icon, and places the published menu at it.
#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariant>

#include <utility>
#include <vector>

class QAction;
class QMenu;

class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    StatusNotifierItem();
    ~StatusNotifierItem() override;

    void SetIcon(const QIcon& icon);
    // Hosts read the tooltip as markup: the text given is shown as it is.
    void SetToolTip(const QString& text);
    // The menu a host shows on a right click; its actions are triggered
    // when chosen there. Not owned.
    void SetMenu(QMenu* menu);

    // Registers the item with the host's watcher (again after the watcher
    // restarted), or withdraws it.
    void Show();
    void Hide();
    bool IsVisible() const { return m_visible; }
    // The bus name the item is registered under.
    QString ServiceName() const { return m_service; }

signals:
    // Trigger: the host's primary click (Activate); Context: ContextMenu;
    // MiddleClick: SecondaryActivate.
    void activated(QSystemTrayIcon::ActivationReason reason);

private slots:
    // The watcher let an item go: when it is this one while it shows, the
    // host dropped it on its own, and it registers again.
    void OnItemUnregistered(const QString& id);

private:
    class Object;
    friend class Object;
    void Register();
    void Emit(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments = {});
    QAction* ActionOf(int id) const;

    QDBusConnection m_bus;
    QString m_service;
    Object* m_object = nullptr;
    bool m_visible = false;
    // The pictures of the last few icons set (at the sizes hosts ask for), by
    // the icons' cache keys, the icon shown now last.
    static constexpr size_t kPixmapsKept = 4;
    std::vector<std::pair<qint64, QVariant>> m_pixmaps;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    // The menu's actions in the order they are published: an item's id is
    // its index plus one (0 is the menu itself).
    std::vector<QPointer<QAction>> m_actions;
    unsigned m_revision = 1;
    // When the item last registered again after a host dropped it: a host
    // that keeps dropping it is left alone after ten tries a minute.
    std::vector<qint64> m_registeredAgain;
};
