#pragma once

// StatusArea: a desktop's status area on the journeys' session bus (the
// StatusNotifierWatcher a panel runs, with a host registered), so the app
// shows its tray icon there; clickIcon() is the call the panel makes when
// the user clicks the icon. The readers ask the icon over the bus as a panel
// does: a property of the item (its label, say) and its exported menu.
//
// Qt decides once per process whether the desktop has a status area, when
// the first tray icon is made: make the StatusArea before the first journey
// of the program starts the app (in initTestCase), and keep it to the end.

#include <QDBusConnection>
#include <QObject>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QThread;

namespace quillet::test {

class StatusNotifierWatcher;

class StatusArea
{
public:
    StatusArea();
    ~StatusArea();
    StatusArea(const StatusArea &) = delete;
    StatusArea &operator=(const StatusArea &) = delete;

    /// Whether the watcher holds its name on the session bus.
    [[nodiscard]] bool isRunning() const { return m_running; }
    /// The newest icon still on the bus; empty when none.
    [[nodiscard]] QString icon() const;
    /// Clicks the newest icon (its Activate call) at `at` on the screen (null:
    /// the panel does not say where); false when there is no icon.
    bool clickIcon(QPoint at = {}) const;

    /// A property of the newest icon's item ("XAyatanaLabel", "Title", …);
    /// invalid when there is no icon or no such property.
    [[nodiscard]] QVariant itemProperty(const QString &name) const;
    /// The text the panel shows beside the newest icon.
    [[nodiscard]] QString label() const { return itemProperty(QStringLiteral("XAyatanaLabel")).toString(); }

    /// An entry of the icon's menu as the panel reads it.
    struct MenuEntry
    {
        int id = 0;
        QString label; // empty for a separator
        bool separator = false;
        bool enabled = true;
        bool visible = true;
    };
    /// The entries of the newest icon's menu (its top level, from GetLayout); empty when there is none.
    [[nodiscard]] QList<MenuEntry> menu() const;
    /// The shown entry whose label starts with `prefix`; nullopt when none does.
    [[nodiscard]] std::optional<MenuEntry> menuEntry(const QString &prefix) const;
    /// Clicks the menu entry `id` (an Event "clicked" call); false when the call failed.
    bool clickMenuEntry(int id) const;

private:
    std::unique_ptr<QThread> m_thread;
    StatusNotifierWatcher *m_watcher = nullptr; // lives on m_thread
    QDBusConnection m_bus;
    bool m_running = false;
};

/// The journeys of a program that record through the status area: the area
/// is made before the program's first launch (Qt looks for one once) and
/// the sound server must be there.
class StatusAreaJourneys : public QObject
{
    Q_OBJECT
protected:
    std::unique_ptr<StatusArea> m_statusArea;
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
};

} // namespace quillet::test
