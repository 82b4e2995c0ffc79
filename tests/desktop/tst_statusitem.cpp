/*
 * Checks that StatusNotifierItem presents a QMenu as a dbusmenu tree and announces later changes
 * to it over D-Bus. Two of the tests read the tree directly through menuLayout() and need no bus.
 * The third shows the item on the session bus, listens from a second connection as a panel would,
 * and decodes the signals that arrive. In each test setMenu() comes before the layout is read, and
 * entries are recognised across changes by their id, not their position.
 */
#include "platform/StatusNotifierItem.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QtTest>

using namespace quillet;

namespace {
/// A panel's connection to the bus, recording the menu signals it receives.
class Panel : public QObject
{
    Q_OBJECT
public:
    explicit Panel(const QString &service)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel")))
    {
        // One slot serves both signals although their arguments differ, because a slot taking
        // QDBusMessage gets the whole message and can be asked for its member and signature.
        for (const char *name : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
            m_bus.connect(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                QLatin1String(name), this, SLOT(receive(QDBusMessage)));
        }
    }
    // Connections are cached by name, so without this a later Panel would be handed the old
    // "panel" connection.
    ~Panel() override { QDBusConnection::disconnectFromBus(QStringLiteral("panel")); }
    QList<QDBusMessage> received;

public Q_SLOTS:
    void receive(const QDBusMessage &message) { received.append(message); }

private:
    QDBusConnection m_bus;
};

// Gives an empty string when the entry has no label, so a missing label has to be tested with
// contains().
QString label(const DBusMenuLayoutItem &item)
{
    return item.properties.value(QStringLiteral("label")).toString();
}
} // namespace

// The tray's menu as a panel receives it: entries in order with their state.
class StatusItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelsLoseQtMnemonics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("mnemonic") << "&Open Quillet"
                                  << "Open Quillet";
        // A single ampersand is dropped, while a doubled one stands for one real character: "&&"
        // becomes "&".
        QTest::newRow("literal ampersand") << "Save && Quit"
                                           << "Save & Quit";
        // A single underscore marks a mnemonic on the other side.
        QTest::newRow("underscore") << "a_b"
                                    << "a__b";
        QTest::newRow("plain") << "Start Recording  (Super+Shift+R)"
                               << "Start Recording  (Super+Shift+R)";
    }
    void labelsLoseQtMnemonics()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QMenu menu;
        menu.addAction(text);
        StatusNotifierItem item(QStringLiteral("quillet"), QStringLiteral("Quillet"));
        item.setMenu(&menu);
        const DBusMenuLayoutItem layout = item.menuLayout();
        // QCOMPARE leaves the test on a mismatch, so constFirst() is never reached on an empty
        // list.
        QCOMPARE(layout.children.size(), 1);
        QCOMPARE(label(layout.children.constFirst()), shown);
    }

    void layoutFollowsTheActions()
    {
        QMenu menu;
        QAction *start = menu.addAction(QStringLiteral("Start"));
        QAction *cancel = menu.addAction(QStringLiteral("Cancel"));
        menu.addSeparator();
        QMenu *more = menu.addMenu(QStringLiteral("More"));
        more->addAction(QStringLiteral("Inner"));
        StatusNotifierItem item(QStringLiteral("quillet"), QStringLiteral("Quillet"));
        item.setMenu(&menu);

        // Both changes come after setMenu(), so the layout must show the actions' present state.
        cancel->setVisible(false);
        start->setEnabled(false);
        DBusMenuLayoutItem layout = item.menuLayout();
        QCOMPARE(layout.id, 0);
        // The hidden Cancel still counts: Start, Cancel, the separator and More make 4.
        QCOMPARE(layout.children.size(), 4);
        // Refers into layout, as sub does below; both dangle once layout is assigned again, so the
        // id is copied out before that.
        const DBusMenuLayoutItem &first = layout.children.at(0);
        QCOMPARE(label(first), QStringLiteral("Start"));
        QCOMPARE(first.properties.value(QStringLiteral("enabled")), QVariant(false));
        QCOMPARE(layout.children.at(1).properties.value(QStringLiteral("visible")), QVariant(false));
        QCOMPARE(layout.children.at(2).properties.value(QStringLiteral("type")), QVariant(QStringLiteral("separator")));
        QVERIFY(!layout.children.at(2).properties.contains(QStringLiteral("label")));
        const DBusMenuLayoutItem &sub = layout.children.at(3);
        QCOMPARE(sub.properties.value(QStringLiteral("children-display")), QVariant(QStringLiteral("submenu")));
        QCOMPARE(sub.children.size(), 1);
        QCOMPARE(label(sub.children.constFirst()), QStringLiteral("Inner"));
        // Depth 1 stops at the top level; a submenu's own layout starts at its id.
        QVERIFY(item.menuLayout(0, 1).children.at(3).children.isEmpty());
        QCOMPARE(item.menuLayout(sub.id).children.size(), 1);

        // Entries keep their ids as the menu changes: a panel's click lands on the same action.
        const int startId = first.id;
        start->setText(QStringLiteral("Stop"));
        start->setEnabled(true);
        // Goes in ahead of Start, which moves from index 0 to 1 and brings the count to 5.
        // insertAction() takes no ownership, so the menu is passed as parent.
        menu.insertAction(start, new QAction(QStringLiteral("New"), &menu));
        layout = item.menuLayout();
        QCOMPARE(layout.children.size(), 5);
        QCOMPARE(layout.children.at(1).id, startId);
        QCOMPARE(label(layout.children.at(1)), QStringLiteral("Stop"));
        QCOMPARE(layout.children.at(1).properties.value(QStringLiteral("enabled")), QVariant(true));
        QVERIFY(layout.children.at(0).id != startId);
    }

    // A panel keeps its copy of the menu from these signals.
    void changesAreSignalledToThePanel()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs the session bus of scripts/with-services.sh");
        QMenu menu;
        QAction *start = menu.addAction(QStringLiteral("Start"));
        StatusNotifierItem item(QStringLiteral("quillet"), QStringLiteral("Quillet"));
        item.setMenu(&menu);
        QVERIFY(item.show());
        // Must exist before the menu changes: a signal sent before the panel subscribes never
        // reaches it.
        Panel panel(item.serviceName());
        const int startId = item.menuLayout().children.constFirst().id;

        // No event loop runs between these two changes, and the panel is expected to get them
        // together in one message.
        start->setText(QStringLiteral("Stop"));
        start->setEnabled(false);
        QTRY_COMPARE(panel.received.size(), 1);
        // Taking the message out empties the list, so the next wait counts from 0 and a stray
        // second update would fail the member check there.
        QDBusMessage changed = panel.received.takeFirst();
        QCOMPARE(changed.member(), QStringLiteral("ItemsPropertiesUpdated"));
        QCOMPARE(changed.signature(), QStringLiteral("a(ia{sv})a(ias)"));
        // Has to be const: that selects the reading overloads of beginArray() and
        // beginStructure(), where a non-const QDBusArgument would pick the writing ones.
        const auto updated = changed.arguments().constFirst().value<QDBusArgument>();
        bool found = false;
        updated.beginArray();
        // Other entries may be listed too, so the loop looks for the id and reads each structure
        // to its end, in wire order.
        while (!updated.atEnd()) {
            int id = 0;
            QVariantMap properties;
            updated.beginStructure();
            updated >> id >> properties;
            updated.endStructure();
            if (id == startId) {
                found = true;
                QCOMPARE(properties.value(QStringLiteral("label")), QVariant(QStringLiteral("Stop")));
                QCOMPARE(properties.value(QStringLiteral("enabled")), QVariant(false));
            }
        }
        updated.endArray();
        QVERIFY2(found, "the changed entry is not among the updated ones");

        // A new entry alters the tree itself, not just an entry's properties, hence the other
        // signal.
        menu.addAction(QStringLiteral("Quit"));
        QTRY_COMPARE(panel.received.size(), 1);
        QCOMPARE(panel.received.constFirst().member(), QStringLiteral("LayoutUpdated"));
        QCOMPARE(panel.received.constFirst().signature(), QStringLiteral("ui"));
    }
};

// QMenu is a widget and needs the QApplication this macro creates; a guiless main would not do.
QTEST_MAIN(StatusItemTest)

#include "tst_statusitem.moc"
