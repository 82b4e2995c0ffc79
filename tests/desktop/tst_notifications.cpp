/*
 * Checks the desktop notifications about recordings: their texts, what they replace, what a click
 * opens, and how the setting silences them. Most tests run the whole path over the session bus,
 * from DesktopRecordingNotifications through FreedesktopNotifier to a fake server that records
 * each call and sends back clicks and closings. Others use an in-process fake notifier and need no
 * waiting. Calls and signals on the bus arrive later, so tests wait for a count, or send a marker
 * last and rely on the order of arrival, before they conclude that something did not happen.
 */
#include "platform/FreedesktopNotifier.h"
#include "core/Preferences.h"
#include "app/DesktopRecordingNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;

namespace {

// One Notify call as it arrived, together with the id the server answered with.
struct Received
{
    // The id of the notification this one takes the place of, or 0 for a new one.
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id;
};

// Owns org.freedesktop.Notifications on its own connection to the test bus.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities))
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {
        // The object is exported before the name is claimed, so a client that sees the name appear
        // finds something to call. Just the slots marked Q_SCRIPTABLE are offered on the bus.
        m_bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportScriptableSlots);
        m_owned = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Gives back the name, the path and the connection, since the next test makes a server that
    // uses all three again.
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    // False when another notification server already holds the name; the test's messages would
    // then go there.
    [[nodiscard]] bool owned() const { return m_owned; }
    QList<Received> received;

    // The sending connection is a parameter so that a test can send the same signal from a peer
    // that is not the service.
    void emitSignal(QDBusConnection &from, const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        from.send(signal);
        // A round trip on the same connection: the signal has reached the bus by then.
        from.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }
    void invoke(uint id, const QString &action) { emitSignal(m_bus, QStringLiteral("ActionInvoked"), {id, action}); }
    void click(uint id) { invoke(id, QStringLiteral("default")); }
    void close(uint id) { emitSignal(m_bus, QStringLiteral("NotificationClosed"), {id, 2u}); }

public Q_SLOTS:
    // The unnamed parameters are part of the call's signature and must stay, or the client's call
    // would not match this slot.
    Q_SCRIPTABLE uint Notify(const QString &, uint replacesId, const QString &, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        // A replacement keeps the id it names, and a new notification gets the next number, the
        // first being 101.
        const uint id = replacesId ? replacesId : ++m_lastId;
        // Recorded before the reply leaves, so a test can see the call here while the client does
        // not know the id yet.
        received.append({replacesId, summary, body, actions, hints, id});
        return id;
    }
    // The client decides by this list whether a body has to be escaped as markup.
    Q_SCRIPTABLE QStringList GetCapabilities() { return m_capabilities; }

private:
    QStringList m_capabilities;
    QDBusConnection m_bus;
    bool m_owned = false;
    uint m_lastId = 100;
};

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

private:
    // The whole chain for one test. Members are built in the order declared: the server is on the
    // bus before the notifier exists, and the folder is there before the preferences file in it.
    // They are destroyed in reverse, so the server goes last.
    struct Setup
    {
        explicit Setup(const QStringList &capabilities
            = {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")})
            : server(capabilities)
            , preferences(dir.filePath(QStringLiteral("settings.ini")))
            , notifications(preferences, std::make_unique<FreedesktopNotifier>())
        { }
        FakeNotificationServer server;
        QTemporaryDir dir;
        Preferences preferences;
        DesktopRecordingNotifications notifications;
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus"); }

    void exactTextsOfEachKind_data()
    {
        // The number picks the call in the switch of the test below: 0 ready, 1 failed, 2 still
        // processing, 3 upload failed, and 4, by the default branch, upload refused.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("clickable");
        QTest::newRow("ready") << 0 << u"Recording ready"_qs << u"Standup"_qs << true;
        QTest::newRow("failed") << 1 << u"Processing failed"_qs << u"Processing failed."_qs << true;
        QTest::newRow("slow")
            << 2 << u"Still processing"_qs
            << u"Standup is taking a while. We\u2019ll keep going \u2014 open Quillet to check on it."_qs << true;
        // This text has straight quotes and apostrophes where the next row has typographic ones.
        // The comparison is exact, so each row must keep its own.
        QTest::newRow("upload")
            << 3 << u"Couldn't upload a recording"_qs
            << u"\"Standup\" repeatedly failed to upload and won't be retried automatically. It's "
               u"still saved on this computer \u2014 reopen Quillet and check your connection, then "
               u"try recording again or contact support if this keeps happening."_qs
            << false;
        QTest::newRow("upload refused")
            << 4 << u"Recording not uploaded"_qs
            << u"\u201CStandup\u201D couldn\u2019t be uploaded: That file is larger than your plan allows. "
               u"It\u2019s still saved on this computer, but won\u2019t be uploaded again automatically."_qs
            << false;
    }

    void exactTextsOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, clickable);
        Setup s;
        QVERIFY(s.server.owned());
        switch (kind) {
        case 0:
            s.notifications.notifyReady(u"abc"_qs, u"Standup"_qs);
            break;
        case 1:
            s.notifications.notifyProcessingFailed(u"abc"_qs, u"Processing failed."_qs);
            break;
        case 2:
            s.notifications.notifyStillProcessing(u"abc"_qs, u"Standup"_qs);
            break;
        case 3:
            s.notifications.notifyUploadFailed(u"Standup"_qs);
            break;
        default:
            s.notifications.notifyUploadRefused(u"Standup"_qs, u"That file is larger than your plan allows."_qs);
            break;
        }
        QTRY_COMPARE(s.server.received.size(), 1);
        const Received &got = s.server.received.constFirst();
        QCOMPARE(got.summary.toUtf8(), title.toUtf8());
        QCOMPARE(got.body.toUtf8(), body.toUtf8());
        // Actions are a flat list of key and label in turn: "default" is the key a click reports,
        // "Open" its label. A notification with no recording to open offers none.
        const QStringList actions = clickable ? QStringList {u"default"_qs, u"Open"_qs} : QStringList {};
        QCOMPARE(got.actions, actions);
        // Each row starts with a fresh server and notifier, so there is nothing to replace.
        QCOMPARE(got.replacesId, 0u);
        QCOMPARE(got.hints.value(u"desktop-entry"_qs).toString(), u"quillet"_qs);
    }

    void bodiesAreEscapedOnlyForMarkupServers_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // The ampersand and the angle brackets are escaped, while double quotes are left as they
        // are.
        QTest::newRow("markup") << QStringList {u"body"_qs, u"body-markup"_qs}
                                << u"Q&amp;A &lt;b&gt;board&lt;/b&gt; &lt;a href=\"x\"&gt;"_qs;
        QTest::newRow("plain") << QStringList {u"body"_qs} << u"Q&A <b>board</b> <a href=\"x\">"_qs;
    }

    void bodiesAreEscapedOnlyForMarkupServers()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        // The capabilities are set before the notifier is built, so it cannot have seen another
        // list.
        Setup s(capabilities);
        s.notifications.notifyReady(u"r1"_qs, u"Q&A <b>board</b> <a href=\"x\">"_qs);
        QTRY_COMPARE(s.server.received.size(), 1);
        QCOMPARE(s.server.received.constFirst().body, body);
        QCOMPARE(s.server.received.constFirst().summary, u"Recording ready"_qs);
    }

    void sameIdentifierReplacesTheEarlierNotification()
    {
        Setup s;
        s.notifications.notifyReady(u"abc"_qs, u"One"_qs);
        QTRY_COMPARE(s.server.received.size(), 1);
        const uint firstId = s.server.received.at(0).id;
        // The server has answered, but the answer may not have reached us yet;
        // a later one would rightly let Three take Two's place in the queue.
        // A round trip to the bus on our connection lets it arrive first.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.Notifications"_qs);
        // Turns the event loop so that the answer with the first id is handled before Two is sent.
        QTest::qWait(20);
        s.notifications.notifyReady(u"abc"_qs, u"Two"_qs);
        // The event loop does not run between these calls, so Two's answer cannot have been
        // handled and Three names the first id as well.
        s.notifications.notifyReady(u"abc"_qs, u"Three"_qs); // while Two is still unanswered
        s.notifications.notifyReady(u"other"_qs, u"Elsewhere"_qs);
        s.notifications.notifyProcessingFailed(u"abc"_qs, u"Oops"_qs); // another kind: its own notification
        QTRY_COMPARE(s.server.received.size(), 5);
        // Looked up by body, which is different for each message, so the check does not depend on
        // their order.
        QHash<QString, uint> replaces;
        for (const Received &r : std::as_const(s.server.received))
            replaces.insert(r.body, r.replacesId);
        QCOMPARE(replaces.value(u"Two"_qs), firstId);
        QCOMPARE(replaces.value(u"Three"_qs), firstId);
        // A missing body would also give 0 here; it is the count of five above that shows these
        // messages came.
        QCOMPARE(replaces.value(u"Elsewhere"_qs), 0u);
        QCOMPARE(replaces.value(u"Oops"_qs), 0u);
    }

    void clicksOpenOnlyOurRecordingNotifications()
    {
        Setup s;
        QSignalSpy open(&s.notifications, &RecordingNotifications::clicked);
        s.notifications.notifyUploadFailed(u"Lost"_qs);
        s.notifications.notifyReady(u"rec/1"_qs, u"Standup"_qs);
        QTRY_COMPARE(s.server.received.size(), 2);
        // The calls arrive in the order they were made, so the upload is first with id 101 and the
        // recording second with 102.
        const uint uploadId = s.server.received.at(0).id;
        const uint readyId = s.server.received.at(1).id;

        // The fake sends the click although the notification offered no action, so the application
        // itself has to ignore it.
        s.server.click(uploadId); // no recording behind it
        // With readyId at 102 this is 152, an id this server has not given out.
        s.server.click(readyId + 50); // another application's notification
        s.server.invoke(readyId, QStringLiteral("snooze")); // not the default action
        // The same signal from a peer that does not own the notification service.
        {
            QDBusConnection impostor
                = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
            // Path, interface, name and arguments are those of a real click; the sender is the one
            // difference.
            s.server.emitSignal(impostor, QStringLiteral("ActionInvoked"), {readyId, QStringLiteral("default")});
        }
        // Done after the block, because a QDBusConnection still in scope would keep the connection
        // open.
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));

        s.server.click(readyId);
        // The one click that counts was sent last. The short wait after it gives a wrongly
        // accepted earlier one, the impostor's above all, time to show up.
        QTRY_COMPARE(open.size(), 1);
        QTest::qWait(50);
        QCOMPARE(open.size(), 1);
        // A plain id: the client encodes it as one path segment when it is used.
        QCOMPARE(open.at(0).at(0).toMap(), (QVariantMap {{u"recording_id"_qs, u"rec/1"_qs}}));

        // Once the server says it is gone, a late click is not honoured.
        s.server.close(readyId);
        // Checked by way of the marker: had this click been accepted, it would be the second entry
        // in open and carry rec/1 instead of rec2.
        s.server.click(readyId);
        s.notifications.notifyReady(u"rec2"_qs, u"Marker"_qs);
        QTRY_COMPARE(s.server.received.size(), 3);
        s.server.click(s.server.received.at(2).id);
        QTRY_COMPARE(open.size(), 2);
        QCOMPARE(open.at(1).at(0).toMap().value(u"recording_id"_qs).toString(), u"rec2"_qs);
    }

    // What remembers which recording a notification opens lets go of it once
    // the notification is clicked, dismissed or replaced, and never holds more
    // than a bounded number however many are shown.
    void rememberedRecordingsStayBounded()
    {
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(QStringLiteral("settings.ini")));
        auto fake = std::make_unique<FakeDesktopNotifier>();
        // Taken before the move below; the notifications object owns the fake from then on.
        FakeDesktopNotifier &notifier = *fake;
        DesktopRecordingNotifications notifications(preferences, std::move(fake));
        QSignalSpy open(&notifications, &RecordingNotifications::clicked);

        // Ids become keys here, "recording-ready-a" for this one, and the fake's click and dismiss
        // take such a key instead of a server's id.
        notifications.notifyReady(u"a"_qs, u"A"_qs);
        notifications.notifyReady(u"a"_qs, u"A again"_qs); // replaces the first
        notifications.notifyProcessingFailed(u"b"_qs, u"B"_qs);
        notifications.notifyUploadFailed(u"C"_qs); // opens nothing, so nothing to remember
        // One for a, whose second message took the place of the first, and one for b.
        QCOMPARE(notifications.rememberedCount(), 2);
        notifier.click(u"recording-ready-a"_qs);
        QCOMPARE(open.size(), 1);
        QCOMPARE(notifications.rememberedCount(), 1);
        notifier.dismiss(u"recording-failed-b"_qs);
        QCOMPARE(notifications.rememberedCount(), 0);
        // The notification was dismissed, so there is no recording left to open and the count of
        // clicks stays at 1.
        notifier.click(u"recording-failed-b"_qs);
        QCOMPARE(open.size(), 1);

        // 5000 different ids give 5000 different keys, so none replaces another and the limit
        // alone keeps the number down.
        for (int i = 0; i < 5000; ++i)
            notifications.notifyReady(QString::number(i), u"Standup"_qs);
        QVERIFY2(notifications.rememberedCount() <= DesktopRecordingNotifications::maxRemembered,
            qPrintable(QString::number(notifications.rememberedCount())));
        // The newest still open their recordings.
        notifier.click(u"recording-ready-4999"_qs);
        // The last one added must survive the limit, so room has to be made by dropping older
        // ones.
        QCOMPARE(open.size(), 2);
        QCOMPARE(open.at(1).at(0).toMap().value(u"recording_id"_qs).toString(), u"4999"_qs);
    }

    // The notification service saying a notification was closed reaches the
    // application as that key being gone.
    void serverClosingForgetsTheRecording()
    {
        Setup s;
        s.notifications.notifyReady(u"abc"_qs, u"One"_qs);
        s.notifications.notifyStillProcessing(u"def"_qs, u"Two"_qs);
        QTRY_COMPARE(s.server.received.size(), 2);
        // A ready and a still-processing notification both open a recording, so both are
        // remembered.
        QCOMPARE(s.notifications.rememberedCount(), 2);
        // The server knows the notification by its id alone; the notifier has to turn that back
        // into the key the application used.
        s.server.close(s.server.received.at(0).id);
        QTRY_COMPARE(s.notifications.rememberedCount(), 1);
        s.server.close(s.server.received.at(1).id);
        QTRY_COMPARE(s.notifications.rememberedCount(), 0);
    }

    // A server that keeps every notification and never says one was closed
    // does not make the notifier remember ever more of them; the newest still
    // replace and click as before.
    void serverThatNeverClosesKeepsTheNotifierBounded()
    {
        FakeNotificationServer server({QStringLiteral("body"), QStringLiteral("actions")});
        FreedesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        constexpr int count = 250;
        for (int i = 0; i < count; ++i)
            notifier.show({QStringLiteral("recording-ready-%1").arg(i), u"Recording ready"_qs, u"Standup"_qs, true});
        QTRY_COMPARE(server.received.size(), count);
        // 250 new notifications numbered from 101, so the newest is 350.
        const uint newest = server.received.constLast().id;
        // Once the last answer is in, a replacement of the newest goes out with its id.
        notifier.show({QStringLiteral("recording-ready-%1").arg(count - 1), u"Recording ready"_qs, u"Again"_qs, true});
        QTRY_COMPARE(server.received.size(), count + 1);
        QCOMPARE(server.received.constLast().replacesId, newest);
        // Polled, as the number can still come down while the remaining answers are handled.
        QTRY_VERIFY(notifier.trackedCount() <= FreedesktopNotifier::maxTracked);
        server.click(newest);
        QTRY_COMPARE(activated.size(), 1);
        // The click carries the server's id and has to come out as the key, here
        // recording-ready-249. A notifier that dropped its newest entries to stay within the limit
        // would fail this.
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("recording-ready-%1").arg(count - 1));
    }

    void settingSwitchesAllOff_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("sent");
        // An invalid QVariant stands for a setting that was not stored; the test then leaves the
        // key out altogether.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // An INI file keeps values as text, so a stored false can come back as the string "false"
        // and must still switch notifications off.
        QTest::newRow("false as text") << QVariant(u"false"_qs) << false;
        // A value that cannot be read as a boolean leaves notifications on, the same as no value.
        QTest::newRow("not a boolean") << QVariant(u"maybe"_qs) << true;
    }

    void settingSwitchesAllOff()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, sent);
        Setup s;
        if (stored.isValid())
            s.preferences.setValue(DesktopRecordingNotifications::enabledKey, stored);
        // Asked before the marker step below switches the setting on.
        QCOMPARE(s.notifications.isEnabled(), sent);
        s.notifications.notifyReady(u"a"_qs, u"A"_qs);
        s.notifications.notifyProcessingFailed(u"a"_qs, u"A"_qs);
        s.notifications.notifyStillProcessing(u"a"_qs, u"A"_qs);
        s.notifications.notifyUploadFailed(u"A"_qs);
        // A marker sent after switching on: when it has arrived, anything before it has too.
        s.preferences.setValue(DesktopRecordingNotifications::enabledKey, true);
        s.notifications.notifyReady(u"marker"_qs, u"marker"_qs);
        QTRY_VERIFY(!s.server.received.isEmpty() && s.server.received.constLast().body == u"marker");
        // Four notifications and the marker make 5; with the setting off just the marker arrives.
        // That it does also shows that the setting is looked at again without a new object.
        QCOMPARE(s.server.received.size(), sent ? 5 : 1);
    }

    void uploadFailedIdentifierSeparatesTitles()
    {
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(QStringLiteral("settings.ini")));
        auto fake = std::make_unique<FakeDesktopNotifier>();
        FakeDesktopNotifier &notifier = *fake;
        DesktopRecordingNotifications notifications(preferences, std::move(fake));
        // A fixed time makes the end of the key predictable, and it means that the keys for
        // Standup and Retro can differ by title alone.
        notifications.setClock([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
        notifications.notifyUploadFailed(u"Standup"_qs);
        notifications.notifyUploadFailed(u"Retro"_qs);
        notifications.notifyReady(u"abc"_qs, u"Standup"_qs);
        QCOMPARE(notifier.shown().size(), 3);
        // The second, optional dash allows for a negative number between the prefix and the time,
        // as in upload-permanently-failed--12-1700000000.
        const QRegularExpression form(QStringLiteral("^upload-permanently-failed--?\\d+-1700000000$"));
        QVERIFY(form.match(notifier.shown().at(0).key).hasMatch());
        QVERIFY(notifier.shown().at(0).key != notifier.shown().at(1).key);
        // A recording's key has no time in it, so a later message about the same recording can
        // replace the earlier one.
        QCOMPARE(notifier.shown().at(2).key, u"recording-ready-abc"_qs);
    }
};

// Runs on a QCoreApplication, so the tests need a session bus but no display.
QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
