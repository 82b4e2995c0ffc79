#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QAction;
class QMenu;

namespace quillet {

/// One entry of an exported menu as `com.canonical.dbusmenu` sends it: an id,
/// its properties and its children (sent as variants).
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

/// An icon in the desktop's status area through the StatusNotifierItem
/// protocol: the item object, its menu exported as `com.canonical.dbusmenu`
/// from a QMenu's actions, and its registration with the desktop's watcher.
/// Unlike QSystemTrayIcon it carries a text label beside the icon, which
/// hosts that know the Ayatana extension show.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    /// `id` names the application to the host; `title` is what the host shows as its name.
    StatusNotifierItem(const QString &id, const QString &title, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    /// Whether a watcher is on the session bus (a host that shows such items).
    [[nodiscard]] static bool watcherPresent();
    /// Runs `started` each time a watcher starts on the session bus (a panel
    /// that comes up after the application), for as long as `context` lives.
    static void watchForWatcher(QObject *context, std::function<void()> started);

    /// Puts the item and its menu on the session bus and registers it with
    /// the watcher (again whenever a watcher starts); false when the bus refused.
    bool show();

    void setIcon(const QIcon &icon);
    void setToolTip(const QString &text);
    /// The text beside the icon; `guide` is its longest form, so the host can keep its width.
    void setLabel(const QString &label, const QString &guide);
    /// The menu the host shows; its actions are exported and followed while it lives.
    void setMenu(QMenu *menu);

    [[nodiscard]] QString serviceName() const { return m_service; }

    /// The menu's layout below `parentId` (0: the whole menu), as GetLayout sends it.
    [[nodiscard]] DBusMenuLayoutItem menuLayout(int parentId = 0, int depth = -1) const;

Q_SIGNALS:
    /// The user clicked the icon, at `pos` on the screen (null when the host did not say).
    void activated(QPoint pos);
    void secondaryActivated(QPoint pos);

private:
    friend class StatusNotifierItemAdaptor;
    friend class DBusMenuAdaptor;

    void registerWithWatcher();
    void menuChanged(bool layout);
    [[nodiscard]] int idOf(QAction *action);
    [[nodiscard]] QAction *actionOf(int id) const;
    [[nodiscard]] QVariantMap propertiesOf(QAction *action) const;
    [[nodiscard]] DBusMenuLayoutItem layoutOf(int id, QMenu *menu, QAction *action, int depth);
    [[nodiscard]] QMenu *menuOf(int id) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QDBusConnection m_bus;
    QString m_service;
    QString m_id;
    QString m_title;
    QString m_iconName;
    QIcon m_icon;
    QString m_toolTip;
    QString m_label;
    QString m_labelGuide;
    QPointer<QMenu> m_menu;
    QObject *m_watchedMenu = nullptr; // m_menu, for comparing only
    QHash<QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_layoutPending = false;
    bool m_shown = false;
    QObject *m_itemAdaptor = nullptr;
    QObject *m_menuAdaptor = nullptr;
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::DBusMenuLayoutItem)
