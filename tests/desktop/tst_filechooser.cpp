// The desktop's file chooser through the XDG portal, answered by a fake
// portal on the test session bus, and the answer where there is none.
#include "platform/FileChooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace quillet;
using namespace Qt::StringLiterals;

namespace {

const QString service = u"org.freedesktop.portal.Desktop"_s;
// The fake claims the service name and is exported at this path. Request handles are built below
// the same path.
const QString path = u"/org/freedesktop/portal/desktop"_s;

// The portal's FileChooser: records each OpenFile call, then answers on the
// request object the way a desktop does, after the call has returned.
class FakeChooserPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // choose answers 0 with the address in uris, cancel answers 1 with empty results, and fail
    // sends a D-Bus error instead of a request handle.
    enum class Mode { choose, cancel, fail };
    Mode mode = Mode::choose;
    QString uri;
    // A default of QString() names no open connection, so the test must assign a connected bus
    // before the first call comes in; error replies and Response signals go out on it.
    QDBusConnection bus {QString()};

    struct Call
    {
        QString parentWindow;
        QString title;
        QVariantMap options;
        // Unpacked from the "filters" option so the test can compare them with the request's own
        // list.
        QList<FileFilter> filters;
    };
    QList<Call> calls;

public Q_SLOTS:
    // QtDBus fills the trailing QDBusMessage with the incoming call. It is not one of the caller's
    // arguments; it supplies the sender's name and the means to answer with an error.
    QDBusObjectPath OpenFile(
        const QString &parentWindow, const QString &title, const QVariantMap &options, const QDBusMessage &message)
    {
        Call call {parentWindow, title, options, {}};
        const QVariant filters = options.value(u"filters"_s);
        // A nested structure inside a variant map arrives still packed as a QDBusArgument and has
        // to be streamed out. If the option is absent or of another type, the list stays empty and
        // the test's comparison of filters fails.
        if (filters.userType() == qMetaTypeId<QDBusArgument>())
            filters.value<QDBusArgument>() >> call.filters;
        // Recorded before the mode is looked at, so a call that is refused counts too: the test
        // expects one call in every row.
        calls.append(call);
        if (mode == Mode::fail) {
            // Marks the call as answered by hand. Without it QtDBus would also send the empty
            // object path below as a normal reply.
            message.setDelayedReply(true);
            bus.send(message.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, u"no chooser"_s));
            return {};
        }
        // The request path carries the caller's unique name without its colon and with dots as
        // underscores: ":1.42" with the token "t" gives
        // /org/freedesktop/portal/desktop/request/1_42/t.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = path + u"/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        const uint response = mode == Mode::choose ? 0 : 1;
        QVariantMap results;
        if (mode == Mode::choose)
            results.insert(u"uris"_s, QStringList {uri});
        // The lambda copies what it needs, as the locals are gone when it runs, and having this
        // object as context drops the answer if the portal is destroyed first. The delay lets the
        // handle go back before the signal.
        QTimer::singleShot(10, this, [this, handle, response, results] {
            QDBusMessage signal
                = QDBusMessage::createSignal(handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            signal << response << results;
            bus.send(signal);
        });
        return QDBusObjectPath(handle);
    }
};

} // namespace

class FileChooserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A skip here skips every test of the class, not just this function.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under scripts/with-services.sh)");
    }

    // Without a portal the app is told to show its own dialog; a second
    // request while one is open is refused.
    void unavailableWithoutAPortal()
    {
        PortalFileChooser chooser;
        QSignalSpy unavailable(&chooser, &FileChooser::unavailable);
        // The request is accepted even though nobody can serve it. That there is no portal comes
        // later as a signal, which is why the chooser counts as open in between.
        QVERIFY(chooser.chooseFileToOpen({u"Import"_s, {}, {}}));
        QVERIFY(chooser.isOpen());
        QVERIFY(!chooser.chooseFileToOpen({u"Import"_s, {}, {}}));
        QVERIFY(unavailable.wait(5000));
        QCOMPARE(unavailable.size(), 1);
        QVERIFY(!chooser.isOpen());
    }

    void asksThePortal_data()
    {
        QTest::addColumn<FakeChooserPortal::Mode>("mode");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("answer"); // "chosen", "cancelled", "unavailable"
        QTest::newRow("a file chosen") << FakeChooserPortal::Mode::choose << u"file:///tmp/Team%20sync.m4a"_s
                                       << u"chosen"_s;
        QTest::newRow("cancelled") << FakeChooserPortal::Mode::cancel << QString() << u"cancelled"_s;
        // The portal reports success here, yet the address is not local, so the chooser has to end
        // as if cancelled.
        QTest::newRow("a remote address is not a file")
            << FakeChooserPortal::Mode::choose << u"https://example.com/a.m4a"_s << u"cancelled"_s;
        QTest::newRow("a portal without a chooser") << FakeChooserPortal::Mode::fail << QString() << u"unavailable"_s;
    }

    void asksThePortal()
    {
        QFETCH(FakeChooserPortal::Mode, mode);
        QFETCH(QString, uri);
        QFETCH(QString, answer);
        // A named connection has its own unique name on the bus, so the fake acts as a separate
        // peer. Later rows get the same connection back, which is why each row must undo its
        // registrations.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fakeChooser"_s);
        QVERIFY(bus.isConnected());
        // Other suites with a fake portal of their own take turns with this one.
        QVERIFY2(bus.registerService(service), "another desktop portal runs on the test bus");
        FakeChooserPortal portal;
        portal.bus = bus;
        portal.mode = mode;
        portal.uri = uri;
        QVERIFY(bus.registerObject(path, &portal, QDBusConnection::ExportAllSlots));
        auto unregister = qScopeGuard([&] {
            bus.unregisterObject(path);
            bus.unregisterService(service);
        });

        PortalFileChooser chooser;
        QSignalSpy chosen(&chooser, &FileChooser::chosen);
        QSignalSpy cancelled(&chooser, &FileChooser::cancelled);
        QSignalSpy unavailable(&chooser, &FileChooser::unavailable);
        const OpenFileRequest request {u"Import audio or video"_s,
            {{u"Audio and video files"_s, {u"*.m4a"_s, u"*.mp3"_s, u"*.webm"_s}}}, u"/home/ann/Downloads"_s};
        QVERIFY(chooser.chooseFileToOpen(request));
        QVERIFY(QTest::qWaitFor([&] { return !chooser.isOpen(); }, 5000));

        QCOMPARE(portal.calls.size(), 1);
        const auto &call = portal.calls.constFirst();
        QCOMPARE(call.title, request.title);
        QCOMPARE(call.filters, request.filters);
        // The folder travels as bytes with a closing NUL: 19 characters and the NUL make 20. The
        // length is given because a QByteArray built from the bare literal would stop at the NUL.
        QCOMPARE(call.options.value(u"current_folder"_s).toByteArray(), QByteArray("/home/ann/Downloads\0", 20));
        QCOMPARE(call.options.value(u"modal"_s).toBool(), true);
        QCOMPARE(call.options.value(u"multiple"_s).toBool(), false);

        // Exactly one of the three signals may come, and once; the other two must stay at zero.
        QCOMPARE(chosen.size(), answer == u"chosen"_s ? 1 : 0);
        QCOMPARE(cancelled.size(), answer == u"cancelled"_s ? 1 : 0);
        QCOMPARE(unavailable.size(), answer == u"unavailable"_s ? 1 : 0);
        if (!chosen.isEmpty())
            QCOMPARE(chosen.constFirst().constFirst().toUrl(), QUrl(uri));
    }
};

QTEST_GUILESS_MAIN(FileChooserTest)
#include "tst_filechooser.moc"
