/*
 * Puts a tray icon and its menu on the session bus by serving two objects, one for the icon and
 * one for the menu. The item holds the state; the two adaptors read it when a host asks, and the
 * setters emit a signal so that hosts ask again. Menu entries are known to hosts by numbers,
 * handed out the first time an entry is sent, and a click comes back with that number and is
 * turned into a trigger of the QAction. Setters may run before `show`: the values are kept and
 * read once the objects are registered.
 */
#include "platform/StatusNotifierItem.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcStatusItem, "com.quillet.macos.statusitem")

namespace quillet {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// Hosts look for the item at this fixed path, because the watcher is given just a service name.
// The menu's path is free to choose, as the item's Menu property announces it.
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
} // namespace

/// One image of the icon: ARGB32 in network byte order.
struct SniPixmap
{
    // In pixels. `bytes` holds width * height * 4 bytes, row by row, with no padding between rows.
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip
{
    QString iconName;
    // Left empty by `toolTip`, which sends the icon's name instead.
    SniPixmaps pixmaps;
    QString title;
    QString description;
};

struct DBusMenuItemProperties
{
    // Number given out by `idOf`; 0 stands for the menu itself, which has no QAction.
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

/// The names of properties an entry no longer has.
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuEvent
{
    int id = 0;
    // "clicked" is the one kind that has an effect here; others are accepted and ignored.
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

} // namespace quillet

// These have to stand outside the namespace and after the complete types. The QList aliases need
// no line of their own, since Qt derives them from the element type.
Q_DECLARE_METATYPE(quillet::SniPixmap)
Q_DECLARE_METATYPE(quillet::SniToolTip)
Q_DECLARE_METATYPE(quillet::DBusMenuItemProperties)
Q_DECLARE_METATYPE(quillet::DBusMenuEvent)
Q_DECLARE_METATYPE(quillet::DBusMenuItemKeys)

namespace quillet {

// The order of the fields is the wire format, here (iiay). The reading operator below must keep
// the same order, and so must each pair that follows.
QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}
// Wire format (sa(iiay)ss): the images are a nested array that goes through the SniPixmap
// operators.
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.description;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}
// Wire format (ia{sv}av). D-Bus signatures cannot be recursive, so each child travels inside a
// variant, and writing it calls this operator again for the next level.
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is stated up front, so an entry without children still goes out as an empty
    // array of variants.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // The target may hold entries from an earlier read, and the loop below only appends.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        DBusMenuLayoutItem childItem;
        // A structure inside a variant arrives as a QDBusArgument that is still to be read;
        // extracting it here descends one level of the tree.
        qvariant_cast<QDBusArgument>(child.variant()) >> childItem;
        item.children.append(childItem);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
// Wire format (ia{sv}).
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
// Wire format (ias).
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &item)
{
    arg.beginStructure();
    arg << item.id << item.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &item)
{
    arg.beginStructure();
    arg >> item.id >> item.names;
    arg.endStructure();
    return arg;
}
// Wire format (isvu).
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

namespace {
// Must run before the adaptors are registered: without these types Qt cannot put the properties,
// arguments and replies that use them on the bus. The static initialiser makes later calls do
// nothing.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        // The adaptors name the lists by these names in their signatures.
        qRegisterMetaType<SniPixmaps>("quillet::SniPixmaps");
        qRegisterMetaType<DBusMenuItemPropertiesList>("quillet::DBusMenuItemPropertiesList");
        qRegisterMetaType<DBusMenuEventList>("quillet::DBusMenuEventList");
        qRegisterMetaType<DBusMenuItemKeysList>("quillet::DBusMenuItemKeysList");
        return true;
    }();
    Q_UNUSED(done);
}

// Renders the icon at several sizes so that a host can choose the nearest one. An icon that gives
// no image at a size is skipped, so an empty icon gives an empty list.
SniPixmaps pixmapsOf(const QIcon &icon)
{
    SniPixmaps pixmaps;
    for (const int size : {16, 22, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Sized by the image actually returned, which can differ from the size asked for. A 22 by
        // 22 image takes 22 * 22 * 4 = 1936 bytes.
        SniPixmap pixmap {
            image.width(), image.height(), QByteArray(image.width() * image.height() * 4, Qt::Uninitialized)};
        auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // A pixel is one 32-bit number 0xAARRGGBB in the machine's own byte order. Big-endian
            // storage puts the bytes in the order A, R, G, B on every machine.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

/// The action's text as a menu host shows it: Qt's mnemonic ampersands
/// dropped ("&&" is one ampersand), underscores doubled (a single one marks a
/// mnemonic there).
QString menuLabel(const QString &text)
{
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "&File" becomes "File", and "R&&D_1" becomes "R&D__1". For a pair, the index skips the
        // second ampersand so that it is not taken for the start of another mnemonic; a lone one
        // at the end is dropped.
        if (c == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            }
            continue;
        }
        if (c == u'_')
            label += u'_';
        label += c;
    }
    return label;
}
} // namespace

/// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItemAdaptor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(quillet::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(quillet::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(quillet::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(quillet::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    // Parented to the item, which frees it; the plain back pointer relies on that.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QObject(item)
        , m_item(item)
    { }

    // The getters read the item's current state at each call and keep no copy, so a setter has to
    // store its value before it emits the signal.
    [[nodiscard]] QString category() const { return QStringLiteral("ApplicationStatus"); }
    [[nodiscard]] QString id() const { return m_item->m_id; }
    [[nodiscard]] QString title() const { return m_item->m_title; }
    [[nodiscard]] QString status() const { return QStringLiteral("Active"); }
    [[nodiscard]] int windowId() const { return 0; }
    // Shared by the string properties that the item does not use.
    [[nodiscard]] QString empty() const { return {}; }
    [[nodiscard]] QString iconName() const { return m_item->m_iconName; }
    // Rendered anew at each read, including when the host could use the icon's name.
    [[nodiscard]] SniPixmaps iconPixmap() const { return pixmapsOf(m_item->m_icon); }
    [[nodiscard]] SniPixmaps noPixmaps() const { return {}; }
    [[nodiscard]] SniToolTip toolTip() const { return {m_item->m_iconName, {}, m_item->m_toolTip, {}}; }
    // False tells the host that a primary click should call Activate rather than open the menu.
    [[nodiscard]] bool itemIsMenu() const { return false; }
    [[nodiscard]] QDBusObjectPath menu() const
    {
        // An object path may not be empty on D-Bus, so "/" stands for having no menu.
        return QDBusObjectPath(m_item->m_menu ? menuPath : QStringLiteral("/"));
    }
    [[nodiscard]] QString label() const { return m_item->m_label; }
    [[nodiscard]] QString labelGuide() const { return m_item->m_labelGuide; }
    [[nodiscard]] uint orderingIndex() const { return 0; }

public Q_SLOTS:
    // Slot names are the D-Bus method names that hosts call, so renaming one breaks the interface.
    // The coordinates come from the host and are passed on unchanged.
    void Activate(int x, int y) { Q_EMIT m_item->activated(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { Q_EMIT m_item->secondaryActivated(QPoint(x, y)); }
    void ContextMenu(int x, int y)
    {
        // For hosts that draw no menu of their own.
        if (m_item->m_menu)
            m_item->m_menu->popup(QPoint(x, y));
    }
    // Present so that a host's call gets an answer; scrolling has no effect.
    void Scroll(int, const QString &) { }

Q_SIGNALS:
    void NewTitle();
    // Carries no image: a host reads IconName and IconPixmap again when it gets this.
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    // Unlike NewIcon and NewToolTip, this carries the new values with it.
    void XAyatanaNewLabel(const QString &label, const QString &guide);

private:
    StatusNotifierItem *m_item;
};

/// com.canonical.dbusmenu at /MenuBar, from the item's QMenu.
class DBusMenuAdaptor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(StatusNotifierItem *item)
        : QObject(item)
        , m_item(item)
    { }

    [[nodiscard]] uint version() const { return 3; }
    [[nodiscard]] QString textDirection() const
    {
        // Asked of the application at each read, so it follows a change of layout direction.
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    [[nodiscard]] QString status() const { return QStringLiteral("normal"); }
    [[nodiscard]] QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // The return value comes first in the reply and the reference argument `layout` second. The
    // unnamed list is the host's choice of properties; it is ignored and entries go out with all
    // that `propertiesOf` gives.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &, quillet::DBusMenuLayoutItem &layout)
    {
        layout = m_item->menuLayout(parentId, recursionDepth);
        // Read after the layout is built. It is the number last announced by LayoutUpdated, which
        // lets a host tell whether its copy is current.
        return m_item->m_revision;
    }
    quillet::DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &)
    {
        DBusMenuItemPropertiesList list;
        for (const int id : ids) {
            // Ids that lead to no action are left out of the reply rather than reported. The root,
            // 0, is not looked up through `menuOf` here.
            if (QAction *action = m_item->actionOf(id))
                list.append({id, m_item->propertiesOf(action)});
        }
        return list;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        QAction *action = m_item->actionOf(id);
        return QDBusVariant(action ? m_item->propertiesOf(action).value(name) : QVariant());
    }
    // The outcome is dropped here; `EventGroup` reports ids that were not found.
    void Event(int id, const QString &eventId, const QDBusVariant &, uint) { event(id, eventId); }
    QList<int> EventGroup(const quillet::DBusMenuEventList &events)
    {
        QList<int> errors;
        for (const DBusMenuEvent &e : events) {
            if (!event(e.id, e.eventId))
                errors.append(e.id);
        }
        return errors;
    }
    // False means the host need not fetch the layout again before showing: changes to the menu are
    // announced when they happen.
    bool AboutToShow(int) { return false; }
    // The returned list, always empty, would name entries needing a new layout. `idErrors` is a
    // second reply value with the unknown ids; 0 is exempt because the root has no action.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (const int id : ids) {
            if (id != 0 && !m_item->actionOf(id))
                idErrors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(
        const quillet::DBusMenuItemPropertiesList &updatedProps, const quillet::DBusMenuItemKeysList &removedProps);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Returns whether the id leads to an action, not whether anything was triggered: a click on a
    // disabled entry also gives true.
    bool event(int id, const QString &eventId)
    {
        QPointer<QAction> action = m_item->actionOf(id);
        if (!action)
            return false;
        // Triggered after the call is answered: the action may show a dialog.
        if (eventId == QLatin1String("clicked")) {
            // The action may be deleted, disabled or hidden between the call and this turn of the
            // event loop, hence the guarded pointer and the second look at its state.
            QTimer::singleShot(0, action, [action] {
                if (action && action->isEnabled() && action->isVisible())
                    action->trigger();
            });
        }
        return true;
    }

    StatusNotifierItem *m_item;
};

StatusNotifierItem::StatusNotifierItem(const QString &id, const QString &title, QObject *parent)
    : QObject(parent)
    , m_bus(QDBusConnection::sessionBus())
    , m_id(id)
    , m_title(title)
{
    // The counter keeps several items of one process apart: with process id 4321 the second item
    // is named org.kde.StatusNotifierItem-4321-2. Nothing reaches the bus until `show`.
    static int count = 0;
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // After a failed `show` the objects have already been taken off, so there is nothing to undo.
    if (m_shown) {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
    }
    // The menu belongs to the caller and may live on, so it is not deleted, only freed of this
    // filter.
    if (m_menu)
        m_menu->removeEventFilter(this);
}

bool StatusNotifierItem::watcherPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because `interface()` gives null on a bus that is not
    // connected.
    return bus.isConnected() && bus.interface()->isServiceRegistered(watcherService);
}

// Calls `started` each time a watcher takes the name from now on, not for one already running;
// `watcherPresent` answers that. `context` owns the watching object, so the calls end with it.
// Without a session bus the callback is never called.
void StatusNotifierItem::watchForWatcher(QObject *context, std::function<void()> started)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, context);
    QObject::connect(
        watcher, &QDBusServiceWatcher::serviceRegistered, context, [started = std::move(started)] { started(); });
}

// Objects first, then the service name, then the watcher: a host told of the name can then reach
// both objects at once. Further calls after a success return true and do nothing.
bool StatusNotifierItem::show()
{
    if (m_shown)
        return true;
    registerTypes();
    auto *item = new StatusNotifierItemAdaptor(this);
    auto *menu = new DBusMenuAdaptor(this);
    // From here on the setters and `menuChanged` emit signals; while these are null they just
    // store.
    m_itemAdaptor = item;
    m_menuAdaptor = menu;
    constexpr auto exported
        = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals;
    // Stops at the first step that fails. The name is claimed last, so on failure there is no name
    // to give back, and both paths are cleared whichever step it was.
    if (!m_bus.registerObject(itemPath, item, exported) || !m_bus.registerObject(menuPath, menu, exported)
        || !m_bus.registerService(m_service)) {
        qCWarning(lcStatusItem) << "the status item could not be put on the session bus:"
                                << m_bus.lastError().message();
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
        return false;
    }
    m_shown = true;
    // A panel that restarts starts a new watcher, which knows no items.
    auto *watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    // Stays connected for the item's life, so the item is announced again after every restart of
    // the panel.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    // The watcher's service and its interface share one name, which is why the constant appears
    // twice.
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Not waited for: the watcher may itself be asking the item for its properties.
    m_bus.send(call);
}

// The name is empty for an icon that was not made from a theme name; the host then has the images
// of `iconPixmap` to draw. The signal is sent even when the same icon is set again.
void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_icon = icon;
    m_iconName = icon.name();
    if (m_itemAdaptor)
        Q_EMIT static_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor)->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    // Stores the new text and compares it with the old one in a single step, so an unchanged text
    // sends no signal.
    if (std::exchange(m_toolTip, text) != text && m_itemAdaptor)
        Q_EMIT static_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor)->NewToolTip();
}

void StatusNotifierItem::setLabel(const QString &label, const QString &guide)
{
    // Either value changing is enough for a signal, as both travel in it.
    if (m_label == label && m_labelGuide == guide)
        return;
    m_label = label;
    m_labelGuide = guide;
    if (m_itemAdaptor)
        Q_EMIT static_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor)->XAyatanaNewLabel(label, guide);
}

void StatusNotifierItem::setMenu(QMenu *menu)
{
    // Without this the earlier menu would go on sending its events here after being replaced.
    if (m_menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    m_watchedMenu = menu;
    if (m_menu)
        m_menu->installEventFilter(this);
    // The whole tree is different now, even when the new menu is null, so hosts are told to load
    // it again.
    menuChanged(true);
}

bool StatusNotifierItem::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as objects: a menu in its destructor is no longer a QMenu.
    if (!m_menu.isNull() && watched == static_cast<QObject *>(m_watchedMenu)) {
        switch (event->type()) {
        // An entry that comes or goes alters the tree, so it needs a new layout; a changed entry
        // keeps its id and place and needs just its properties sent.
        case QEvent::ActionAdded:
        case QEvent::ActionRemoved:
            menuChanged(true);
            break;
        case QEvent::ActionChanged:
            menuChanged(false);
            break;
        default:
            break;
        }
    }
    // Events are watched, not consumed: the menu still handles them itself.
    return QObject::eventFilter(watched, event);
}

// `layout` true announces a new tree at once; false gathers property changes into one later
// signal.
void StatusNotifierItem::menuChanged(bool layout)
{
    if (!m_menuAdaptor)
        return;
    auto *adaptor = static_cast<DBusMenuAdaptor *>(m_menuAdaptor);
    if (!layout) {
        // A text, enabled or visible change: the new properties of every
        // entry (the menu is short), sent once per turn of the event loop.
        if (m_layoutPending)
            return;
        m_layoutPending = true;
        // Three changes in one turn of the event loop start one timer and send one signal, built
        // from the state at that moment. The flag is cleared first, so a change after this point
        // starts a new round. With `this` as context the timer dies with the item.
        QTimer::singleShot(0, this, [this, adaptor] {
            m_layoutPending = false;
            DBusMenuItemPropertiesList updated;
            if (m_menu) {
                for (QAction *action : m_menu->actions())
                    updated.append({idOf(action), propertiesOf(action)});
            }
            Q_EMIT adaptor->ItemsPropertiesUpdated(updated, {});
        });
        return;
    }
    // The revision goes up before it is sent, so a GetLayout that follows returns the same number.
    // Parent 0 makes the host reload from the root.
    Q_EMIT adaptor->LayoutUpdated(++m_revision, 0);
}

// Gives an action the same number for as long as both maps agree on it. If the stored number no
// longer leads back to this action, it gets a fresh one, and numbers are not reused, so a late
// click cannot hit a different entry.
int StatusNotifierItem::idOf(QAction *action)
{
    if (const auto it = m_ids.constFind(action); it != m_ids.cend() && m_actions.value(*it) == action)
        return *it;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

QAction *StatusNotifierItem::actionOf(int id) const
{
    // Null for an id that was never given out, and for 0; callers have to check.
    return m_actions.value(id);
}

QMenu *StatusNotifierItem::menuOf(int id) const
{
    // The root is the item's own menu. Any other id gives its action's submenu, or null for a
    // plain entry or an unknown id.
    if (id == 0)
        return m_menu;
    QAction *action = actionOf(id);
    return action ? action->menu() : nullptr;
}

// Builds the complete set each time; `action` must not be null. Separators return early because
// labels and toggles mean nothing for them.
QVariantMap StatusNotifierItem::propertiesOf(QAction *action) const
{
    if (action->isSeparator())
        return {
            {QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), action->isVisible()}};
    QVariantMap properties {
        {QStringLiteral("label"), menuLabel(action->text())},
        {QStringLiteral("enabled"), action->isEnabled()},
        {QStringLiteral("visible"), action->isVisible()},
    };
    if (action->menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (action->isCheckable()) {
        // An exclusive group allows one checked entry, which hosts draw as a radio button; a
        // checkable action elsewhere gets a check mark.
        properties.insert(QStringLiteral("toggle-type"),
            action->actionGroup() && action->actionGroup()->isExclusive() ? QStringLiteral("radio")
                                                                          : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return properties;
}

// Builds the entry and, while `depth` allows, its children. `action` is null for the root and
// `menu` is null for an entry without a submenu.
DBusMenuLayoutItem StatusNotifierItem::layoutOf(int id, QMenu *menu, QAction *action, int depth)
{
    DBusMenuLayoutItem item {id, action ? propertiesOf(action) : QVariantMap(), {}};
    if (menu) {
        // The root has no action to take properties from, so the mark that it has children is
        // added here; for other entries `propertiesOf` does it.
        if (!action)
            item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (depth != 0) {
            // Depth 0 stops, a negative one stays negative and covers all levels. With 1 from the
            // root, its entries are listed with depth 0: a submenu is marked as one but its own
            // children are left out.
            for (QAction *child : menu->actions())
                item.children.append(layoutOf(idOf(child), child->menu(), child, depth < 0 ? depth : depth - 1));
        }
    }
    return item;
}

DBusMenuLayoutItem StatusNotifierItem::menuLayout(int parentId, int depth) const
{
    auto *self = const_cast<StatusNotifierItem *>(this); // ids are handed out as entries are first sent
    QMenu *menu = menuOf(parentId);
    // An unknown parent gives an entry with that id, no properties and no children rather than an
    // error.
    return self->layoutOf(parentId, menu, parentId == 0 ? nullptr : actionOf(parentId), depth);
}

} // namespace quillet

#include "StatusNotifierItem.moc"
