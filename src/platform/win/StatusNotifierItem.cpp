/*
 * Publishes a tray icon and its menu on the session bus as two virtual objects, both served by one
 * Object: the item path answers the StatusNotifierItem properties and click methods, and the menu
 * path answers dbusmenu queries and events. StatusNotifierItem holds the state both read: the
 * converted icon pictures, the tooltip, and the menu with its flattened action list and revision.
 * Its setters update that state and signal the host only while the item is visible. Show claims a
 * per-process name and registers it with the watcher, and Hide lets the name go. Clicks and menu
 * choices reach the program from the event loop, after the handler has returned its reply.
 */
#include "win/StatusNotifierItem.h"

#include "win/TrayHost.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <unistd.h>

// The wire types of the two interfaces.
namespace sni {

// An icon at one size: width, height, ARGB32 pixels in network byte order.
struct IconPixmap {
    // Pixel size of the picture; bytes then holds width * height * 4 bytes, so a 16 by 16 picture
    // carries 1024.
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using IconPixmaps = QList<IconPixmap>;

// Marshalled as (sa(iiay)ss): icon name, pictures, title, description; Properties fills only the
// title, from m_toolTip.
struct ToolTip {
    QString iconName;
    IconPixmaps icons;
    QString title;
    QString description;
};

// One menu item and, as far as asked, the items under it.
struct MenuLayout {
    // Marshalled as (ia{sv}av); id 0 is the root menu, any other id is an index into m_actions
    // plus one.
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// One entry of a GetGroupProperties reply, (ia{sv}): an item's id with the properties left after
// filtering.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// The field order width, height, bytes must match the a(iiay) signature given in the introspection
// data.
QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& icon) {
    arg.beginStructure();
    arg << icon.width << icon.height << icon.bytes;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& icon) {
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.icons << tip.title << tip.description;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.icons >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

// Children go out as an array of variants (av), each wrapping a MenuLayout, so marshalling
// recurses through the registered MenuLayout type.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is declared up front, so a childless item still sends an empty av array
    // with the right signature.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
// Reads back exactly what the writer above produces, unwrapping each child variant recursively
// with qdbus_cast.
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

} // namespace sni

// These declarations let QVariant carry the wire types; registerTypes then tells Qt D-Bus how to
// marshal them.
Q_DECLARE_METATYPE(sni::IconPixmap)
Q_DECLARE_METATYPE(sni::ToolTip)
Q_DECLARE_METATYPE(sni::MenuLayout)
Q_DECLARE_METATYPE(sni::MenuItemProperties)

namespace {

// Both objects live on the item's own connection, so these paths need only be unique within it.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The static initializer makes the registration run once per process, however many items are
// built; the constructor calls this before any object is registered.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<sni::IconPixmap>();
        qDBusRegisterMetaType<sni::IconPixmaps>();
        qDBusRegisterMetaType<sni::ToolTip>();
        qDBusRegisterMetaType<sni::MenuLayout>();
        qDBusRegisterMetaType<sni::MenuItemProperties>();
        qDBusRegisterMetaType<sni::MenuItemPropertiesList>();
        return true;
    }();
    (void)registered;
}

// Renders the icon at each listed side, e.g. 16 gives a 16 by 16 picture of 1024 bytes. A null
// icon gives an empty list. The real width and height of each image are stored, because an icon
// may give a picture smaller than the side asked for.
sni::IconPixmaps pixmapsOf(const QIcon& icon) {
    sni::IconPixmaps list;
    if (icon.isNull())
        return list;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QImage image =
            icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        // A size the icon cannot render is skipped, so the list may have fewer than six entries.
        if (image.isNull())
            continue;
        sni::IconPixmap pixmap{image.width(), image.height(), {}};
        pixmap.bytes.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Each QRgb is written from its top byte down (shifts 24, 16, 8, 0), giving A, R, G, B
            // whatever the machine's byte order; e.g. 0x80FF0000 becomes bytes 80 FF 00 00.
            for (int x = 0; x < image.width(); ++x)
                for (int shift : {24, 16, 8, 0})
                    pixmap.bytes.append(static_cast<char>((line[x] >> shift) & 0xFF));
        }
        list.append(pixmap);
    }
    return list;
}

// A menu text as dbusmenu writes it: "_" marks the mnemonic, "__" is a "_".
QString labelOf(const QString& text) {
    QString label;
    label.reserve(text.size());
    // Qt marks the mnemonic with '&' and writes '&&' for a literal '&'. For example, "Save_&As &&
    // Quit" becomes "Save___As & Quit". A lone '&' at the very end fails the bounds test and is
    // copied as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_')
            label += QStringLiteral("__");
        else if (c == u'&' && i + 1 < text.size())
            label += text[++i] == u'&' ? QStringLiteral("&") : QString(u'_') + text[i];
        else
            label += c;
    }
    return label;
}

// Builds one action's dbusmenu properties. A separator gets only type and visible. Any other
// action gets label and enabled, toggle settings when it is checkable, and children-display when
// it opens a submenu.
QVariantMap propertiesOf(const QAction* action) {
    QVariantMap p;
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        p.insert(QStringLiteral("label"), labelOf(action->text()));
        p.insert(QStringLiteral("enabled"), action->isEnabled());
        if (action->isCheckable()) {
            // A checkable action in an exclusive group shows as a radio item, any other checkable
            // one as a checkmark; toggle-state is sent as 1 or 0, not as a bool.
            const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
            p.insert(QStringLiteral("toggle-type"),
                     radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (action->menu())
            p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    // Visibility is sent for every item, separators included.
    p.insert(QStringLiteral("visible"), action->isVisible());
    return p;
}

// Keeps only the named properties, and an empty list keeps them all. For example, names {label}
// turn {label, enabled, visible} into {label}. The map is taken by value, so the caller's copy is
// untouched.
QVariantMap only(QVariantMap map, const QStringList& names) {
    if (names.isEmpty())
        return map;
    for (auto it = map.begin(); it != map.end();)
        it = names.contains(it.key()) ? std::next(it) : map.erase(it);
    return map;
}

// Flattens the menu depth first, each action before the actions of its own submenu, and the list
// position gives the published id. For example, [Open, Recent>[A, B], Quit] gives Open 1, Recent
// 2, A 3, B 4, Quit 5.
void collect(const QMenu* menu, std::vector<QPointer<QAction>>& into) {
    for (QAction* action : menu->actions()) {
        into.emplace_back(action);
        if (action->menu())
            collect(action->menu(), into);
    }
}

} // namespace

// Serves both object paths of one item and tells them apart by each message's path. It keeps a
// plain pointer to its item, and the item deletes it after unregistering the paths.
class StatusNotifierItem::Object : public QDBusVirtualObject {
public:
    explicit Object(StatusNotifierItem* item) : m_item(item) {}

    // The members listed here must stay in step with what Properties and Answer actually return.
    QString introspect(const QString& path) const override {
        if (path == kItemPath)
            return QStringLiteral(
                "<interface name=\"org.kde.StatusNotifierItem\">"
                "<property name=\"Category\" type=\"s\" access=\"read\"/>"
                "<property name=\"Id\" type=\"s\" access=\"read\"/>"
                "<property name=\"Title\" type=\"s\" access=\"read\"/>"
                "<property name=\"Status\" type=\"s\" access=\"read\"/>"
                "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
                "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
                "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
                "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
                "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
                "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
                "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
                "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/>"
                "<signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
                "<signal name=\"NewToolTip\"/>"
                "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
                "</interface>");
        if (path == kMenuPath)
            return QStringLiteral(
                "<interface name=\"com.canonical.dbusmenu\">"
                "<property name=\"Version\" type=\"u\" access=\"read\"/>"
                "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
                "<property name=\"Status\" type=\"s\" access=\"read\"/>"
                "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
                "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
                "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
                "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
                "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
                "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
                "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" "
                "direction=\"in\"/>"
                "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
                "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
                "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
                "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
                "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
                "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
                "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
                "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" "
                "direction=\"in\"/>"
                "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
                "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
                "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
                "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
                "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
                "<signal name=\"ItemsPropertiesUpdated\">"
                "<arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
                "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
                "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
                "<arg type=\"i\" name=\"parent\"/></signal>"
                "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
                "<arg type=\"u\" name=\"timestamp\"/></signal>"
                "</interface>");
        // Any other path has no interface of this object.
        return {};
    }

    // Returning true tells Qt the message was handled. The reply from Answer, either a normal
    // return or an error, is sent only when the caller expects one.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Introspection and pings are Qt's to answer.
        if (message.interface().startsWith(u"org.freedesktop.DBus.") &&
            message.interface() != kPropertiesInterface)
            return false;
        QDBusMessage reply = Answer(message);
        if (message.isReplyRequired())
            connection.send(reply);
        return true;
    }

private:
    // Gives the menu's properties for the menu path and the item's for every other path. Most item
    // values are fixed; only the picture, the tooltip and the application's names vary.
    QVariantMap Properties(const QString& path) const {
        const StatusNotifierItem& item = *m_item;
        if (path == kMenuPath)
            return {{QStringLiteral("Version"), 3u},
                    {QStringLiteral("TextDirection"), QGuiApplication::isRightToLeft()
                                                          ? QStringLiteral("rtl")
                                                          : QStringLiteral("ltr")},
                    {QStringLiteral("Status"), QStringLiteral("normal")},
                    {QStringLiteral("IconThemePath"), QStringList()}};
        // An empty picture list typed as a(iiay). It stands in for the overlay and attention
        // pictures, and for the icon before any icon has been set.
        const QVariant none = QVariant::fromValue(sni::IconPixmaps());
        return {{QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
                {QStringLiteral("Id"), QCoreApplication::applicationName()},
                {QStringLiteral("Title"), QGuiApplication::applicationDisplayName()},
                {QStringLiteral("Status"), QStringLiteral("Active")},
                {QStringLiteral("WindowId"), 0},
                {QStringLiteral("IconName"), QString()},
                {QStringLiteral("IconPixmap"),
                 item.m_pixmaps.empty() ? none : item.m_pixmaps.back().second},
                {QStringLiteral("OverlayIconName"), QString()},
                {QStringLiteral("OverlayIconPixmap"), none},
                {QStringLiteral("AttentionIconName"), QString()},
                {QStringLiteral("AttentionIconPixmap"), none},
                {QStringLiteral("AttentionMovieName"), QString()},
                {QStringLiteral("ToolTip"),
                 QVariant::fromValue(sni::ToolTip{{}, {}, item.m_toolTip, {}})},
                {QStringLiteral("ItemIsMenu"), false},
                {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(kMenuPath))},
                {QStringLiteral("IconThemePath"), QString()}};
    }

    // A menu item's properties: the menu's own (id 0) or an action's; none
    // for an id the menu does not have.
    std::optional<QVariantMap> ItemProperties(int id) const {
        // Id 0 is the root, which only says that it has children.
        if (id == 0)
            return QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        // ActionOf gives null both for an id out of range and for an action deleted since SetMenu.
        if (QAction* action = m_item->ActionOf(id))
            return propertiesOf(action);
        return std::nullopt;
    }

    // Builds the tree under one item: its properties, filtered by names, and its children while
    // depth lasts. Depth 1 gives the item and its direct children. Depth -1 never reaches 0, so it
    // gives the whole tree. Children are found by their place in m_actions, so an action added to
    // the menu after SetMenu is left out.
    sni::MenuLayout Layout(int id, const QMenu* menu, int depth, const QStringList& names) const {
        sni::MenuLayout layout;
        layout.id = id;
        // An unknown id still gets a node, with no properties.
        layout.properties = only(ItemProperties(id).value_or(QVariantMap()), names);
        if (depth == 0 || menu == nullptr)
            return layout;
        const auto& actions = m_item->m_actions;
        for (QAction* child : menu->actions()) {
            auto at = std::find(actions.begin(), actions.end(), child);
            if (at != actions.end())
                layout.children.append(Layout(static_cast<int>(at - actions.begin()) + 1,
                                              child->menu(), depth - 1, names));
        }
        return layout;
    }

    // Dispatches on interface, then on path, then on member. Each branch builds either a reply or
    // an error reply; handleMessage decides whether it is sent.
    QDBusMessage Answer(const QDBusMessage& message) const {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // A missing argument reads as an invalid QVariant, so a call with too few arguments gets 0
        // or empty values instead of an out-of-range read.
        auto argument = [&args](int i) { return i < args.size() ? args[i] : QVariant(); };
        auto unknown = [&message] {
            return message.createErrorReply(QDBusError::UnknownMethod,
                                            QStringLiteral("no method ") + message.member());
        };

        // Get and GetAll on either path read the same map, so they cannot disagree; every property
        // is read-only.
        if (message.interface() == kPropertiesInterface) {
            const QVariantMap properties = Properties(message.path());
            if (member == u"GetAll")
                return message.createReply(properties);
            if (member == u"Get") {
                const QString name = argument(1).toString();
                if (!properties.contains(name))
                    return message.createErrorReply(QDBusError::UnknownProperty,
                                                    QStringLiteral("no property ") + name);
                // The value is wrapped in QDBusVariant so it goes out as the variant the
                // Properties interface returns.
                return message.createReply(QVariant::fromValue(QDBusVariant(properties[name])));
            }
            if (member == u"Set")
                return message.createErrorReply(QDBusError::PropertyReadOnly,
                                                QStringLiteral("read-only"));
            return unknown();
        }

        if (message.path() == kItemPath) {
            // Maps the host's click methods to the reasons the activated signal carries.
            static const std::pair<const char16_t*, QSystemTrayIcon::ActivationReason> clicks[] = {
                {u"Activate", QSystemTrayIcon::Trigger},
                {u"ContextMenu", QSystemTrayIcon::Context},
                {u"SecondaryActivate", QSystemTrayIcon::MiddleClick}};
            for (const auto& [name, reason] : clicks)
                if (member == name) {
                    // The item may be deleted before the timer fires. The QPointer lets the lambda
                    // check for that, and m_item as the timer's context drops the call together
                    // with the item.
                    QPointer<StatusNotifierItem> item(m_item);
                    QTimer::singleShot(0, m_item, [item, reason = reason] {
                        if (item)
                            emit item->activated(reason);
                    });
                    return message.createReply();
                }
            // These two are accepted and ignored, so a host calling them gets no error.
            if (member == u"Scroll" || member == u"ProvideXdgActivationToken")
                return message.createReply();
            return unknown();
        }

        // The menu.
        if (member == u"GetLayout") {
            // Arguments are parentId, recursionDepth and propertyNames, read in that order.
            const int parent = argument(0).toInt();
            const int depth = argument(1).toInt();
            const QStringList names = argument(2).toStringList();
            const QMenu* menu = m_item->m_menu;
            // A nonzero parent lays out that action's submenu. An action without a submenu leaves
            // menu null, so Layout returns that item alone.
            if (parent != 0) {
                QAction* action = m_item->ActionOf(parent);
                if (action == nullptr)
                    return message.createErrorReply(QDBusError::InvalidArgs,
                                                    QStringLiteral("no such item"));
                menu = action->menu();
            }
            return message.createReply(
                {m_item->m_revision,
                 QVariant::fromValue(Layout(parent, menu, depth < 0 ? -1 : depth, names))});
        }
        if (member == u"GetGroupProperties") {
            // Ids the menu does not have are left out of the reply instead of failing the whole
            // call.
            const QList<int> ids = qdbus_cast<QList<int>>(argument(0));
            const QStringList names = argument(1).toStringList();
            sni::MenuItemPropertiesList list;
            for (int id : ids)
                if (const std::optional<QVariantMap> properties = ItemProperties(id))
                    list.append({id, only(*properties, names)});
            return message.createReply(QVariant::fromValue(list));
        }
        if (member == u"GetProperty") {
            // An unknown id gives an empty map, so it fails below as a missing property.
            const QVariantMap properties =
                ItemProperties(argument(0).toInt()).value_or(QVariantMap());
            const QString name = argument(1).toString();
            if (!properties.contains(name))
                return message.createErrorReply(QDBusError::InvalidArgs,
                                                QStringLiteral("no such property"));
            return message.createReply(QVariant::fromValue(QDBusVariant(properties[name])));
        }
        if (member == u"Event") {
            // Fails only when the id names no item; an event other than clicked is accepted and
            // does nothing.
            if (!Clicked(argument(0).toInt(), argument(1).toString()))
                return message.createErrorReply(QDBusError::InvalidArgs,
                                                QStringLiteral("no such item"));
            return message.createReply();
        }
        // Each (isvu) event is read by hand from the raw argument; data and timestamp are read
        // only to step past them. Ids that name no item are returned, and the valid ones in the
        // same group still run.
        if (member == u"EventGroup") {
            QList<int> errors;
            const QDBusArgument events = argument(0).value<QDBusArgument>();
            events.beginArray();
            while (!events.atEnd()) {
                int id = 0;
                QString event;
                QDBusVariant data;
                uint timestamp = 0;
                events.beginStructure();
                events >> id >> event >> data >> timestamp;
                events.endStructure();
                if (!Clicked(id, event))
                    errors.append(id);
            }
            events.endArray();
            return message.createReply(QVariant::fromValue(errors));
        }
        // Nothing is rebuilt before a menu opens, so no update is ever reported as needed.
        if (member == u"AboutToShow")
            return message.createReply(false);
        // Two empty id lists: nothing to update and no errors.
        if (member == u"AboutToShowGroup")
            return message.createReply(
                {QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())});
        return unknown();
    }

    // A choice in the host's menu: the action runs once the host has its
    // answer, as a click in a menu of our own would run it.
    bool Clicked(int id, const QString& event) const {
        // Any event on an existing id is accepted, but only clicked triggers the action. It does
        // so from the event loop, and only if the action still exists and is enabled at that
        // moment.
        QPointer<QAction> action = m_item->ActionOf(id);
        if (!action)
            return false;
        if (event == u"clicked")
            QTimer::singleShot(0, m_item, [action] {
                if (action && action->isEnabled())
                    action->trigger();
            });
        return true;
    }

    // Not owned; the item owns this object.
    StatusNotifierItem* m_item;
};

// Each item opens its own named session-bus connection, named from its address so that two live
// items never share one. Its objects and its service name live on that connection.
StatusNotifierItem::StatusNotifierItem()
    : m_bus(QDBusConnection::connectToBus(
          QDBusConnection::SessionBus,
          QStringLiteral("pinewick-status-notifier-%1").arg(reinterpret_cast<quintptr>(this)))) {
    registerTypes();
    static int count = 0;
    // The process id and a count over every item of the process make the name differ between items
    // and between processes.
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++count);
    // Without a bus the item keeps no object, and Show does nothing.
    if (!m_bus.isConnected())
        return;
    m_object = new Object(this);
    // One object serves both paths, since it dispatches on the path of each message.
    m_bus.registerVirtualObject(kItemPath, m_object);
    m_bus.registerVirtualObject(kMenuPath, m_object);
    // A watcher that starts again (the panel restarted) knows no item.
    auto* watcher = new QDBusServiceWatcher(kWatcherService, m_bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    // Only a showing item registers again; a hidden one waits for Show.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (m_visible)
            Register();
    });
    // The slot is named by a string, so its signature must match the declared private slot
    // exactly.
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                  QStringLiteral("StatusNotifierItemUnregistered"), this,
                  SLOT(OnItemUnregistered(QString)));
}

void StatusNotifierItem::OnItemUnregistered(const QString& id) {
    // Watchers name an item by its service, or by the bus name it is on with
    // its path after a '/' (or an '@').
    qsizetype end = id.size();
    // Cuts at the earliest '/' or '@'; e.g. ":1.42/StatusNotifierItem" gives ":1.42", and a name
    // with neither mark is kept whole.
    for (QChar mark : {u'/', u'@'})
        if (qsizetype at = id.indexOf(mark); at >= 0 && at < end)
            end = at;
    const QString name = id.left(end);
    // Acts only while showing, and only when the name is this item's service or its connection's
    // unique name.
    if (!m_visible || (name != m_service && name != m_bus.baseService()))
        return;
    // A host may drop an item it failed to set up: GNOME Shell's AppIndicator
    // extension does, about one registration in three, after a race of its
    // own between reading the item's properties and watching its name.
    // Registered again, it shows; the tries allowed make a run of failures
    // that long unlikely.
    const qint64 now = QDeadlineTimer::current().deadline();
    constexpr qint64 kMinute = 60 * 1000;
    constexpr size_t kTriesAMinute = 10;
    // Attempts older than a minute are dropped first. With ten attempts in the last 60 seconds,
    // the next unregistration is ignored, and one more is allowed once the oldest is a minute old.
    std::erase_if(m_registeredAgain, [now](qint64 at) { return now - at >= kMinute; });
    if (m_registeredAgain.size() >= kTriesAMinute)
        return;
    m_registeredAgain.push_back(now);
    Register();
}

// The paths are unregistered before the object they point to is deleted, so no message can reach a
// deleted object. m_object is null when there was no bus, and deleting null does nothing.
StatusNotifierItem::~StatusNotifierItem() {
    if (m_bus.isConnected()) {
        m_bus.unregisterObject(kItemPath);
        m_bus.unregisterObject(kMenuPath);
    }
    QDBusConnection::disconnectFromBus(m_bus.name());
    delete m_object;
}

// With kept keys [A, B], setting A again gives [B, A] with no conversion. A new icon beyond four
// drops the front entry, the one set longest ago.
void StatusNotifierItem::SetIcon(const QIcon& icon) {
    // A blinking icon takes turns between two pictures: each is converted
    // for the hosts once, not at every turn. The icon set last goes last.
    auto known = std::find_if(m_pixmaps.begin(), m_pixmaps.end(),
                              [&icon](const auto& p) { return p.first == icon.cacheKey(); });
    if (known != m_pixmaps.end()) {
        std::rotate(known, std::next(known), m_pixmaps.end());
    } else {
        if (m_pixmaps.size() >= kPixmapsKept)
            m_pixmaps.erase(m_pixmaps.begin());
        m_pixmaps.emplace_back(icon.cacheKey(), QVariant::fromValue(pixmapsOf(icon)));
    }
    // The signal is sent even when the icon is unchanged; Emit sends nothing while hidden.
    Emit(kItemPath, kItemInterface, QStringLiteral("NewIcon"));
}

void StatusNotifierItem::SetToolTip(const QString& text) {
    // The same text again sends no signal.
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    Emit(kItemPath, kItemInterface, QStringLiteral("NewToolTip"));
}

// Rebuilds the id list from the menu as it is now. Actions added or removed later keep the old ids
// until SetMenu runs again. Hosts are told that the layout from the root, parent 0, has changed.
void StatusNotifierItem::SetMenu(QMenu* menu) {
    m_menu = menu;
    m_actions.clear();
    if (menu != nullptr)
        collect(menu, m_actions);
    ++m_revision;
    Emit(kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"), {m_revision, 0});
}

// Id n is m_actions[n - 1]. Zero, negative ids and ids past the end give null, and so does an
// action deleted since, through its QPointer.
QAction* StatusNotifierItem::ActionOf(int id) const {
    if (id <= 0 || static_cast<size_t>(id) > m_actions.size())
        return nullptr;
    return m_actions[static_cast<size_t>(id) - 1];
}

// The name request blocks for its answer. The item counts as visible only when the name is granted
// at once, not queued or refused, and only then is the watcher asked.
void StatusNotifierItem::Show() {
    if (m_visible || !m_bus.isConnected())
        return;
    m_visible = m_bus.interface()->registerService(m_service).value() ==
                QDBusConnectionInterface::ServiceRegistered;
    if (m_visible)
        Register();
}

void StatusNotifierItem::Hide() {
    if (!m_visible)
        return;
    // An item is withdrawn from its host by letting its name go.
    m_bus.interface()->unregisterService(m_service);
    // Later signals stop here, since Emit checks this flag.
    m_visible = false;
}

// Sent without waiting for a reply and without starting the watcher service, so a missing watcher
// neither blocks the program nor is launched; the serviceRegistered handler registers again once a
// watcher appears.
void StatusNotifierItem::Register() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    call.setAutoStartService(false);
    m_bus.call(call, QDBus::NoBlock);
}

// Signals are sent only while the item shows. A hidden item still updates its state, and hosts
// read that state through Properties.
void StatusNotifierItem::Emit(const QString& path, const QString& interface, const QString& name,
                              const QVariantList& arguments) {
    if (!m_visible)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}
