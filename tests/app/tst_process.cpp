// The application as a process: it starts to a first frame, ends in order on
// SIGTERM and SIGINT, and outlives its closed window.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "TestTime.h"

namespace {

/// The X server of the tests, as a window manager's client sees it.
class Desktop
{
public:
    Desktop()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_ewmh = std::make_unique<xcb_ewmh_connection_t>();
        if (!xcb_ewmh_init_atoms_replies(m_ewmh.get(), xcb_ewmh_init_atoms(m_connection, m_ewmh.get()), nullptr))
            m_ewmh.reset();
    }
    ~Desktop()
    {
        if (m_ewmh)
            xcb_ewmh_connection_wipe(m_ewmh.get());
        xcb_disconnect(m_connection);
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    [[nodiscard]] bool ready() const { return m_ewmh != nullptr; }

    /// The mapped top-level windows of process `pid`.
    [[nodiscard]] QList<xcb_window_t> shownWindows(qint64 pid) const
    {
        QList<xcb_window_t> out;
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_reply(m_ewmh.get(), xcb_ewmh_get_client_list(m_ewmh.get(), 0), &list, nullptr))
            return out;
        for (uint32_t i = 0; i < list.windows_len; ++i) {
            const xcb_window_t window = list.windows[i];
            uint32_t owner = 0;
            if (!xcb_ewmh_get_wm_pid_reply(m_ewmh.get(), xcb_ewmh_get_wm_pid(m_ewmh.get(), window), &owner, nullptr)
                || owner != pid)
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                out << window;
        }
        xcb_ewmh_get_windows_reply_wipe(&list);
        return out;
    }

    /// What the close button of a window frame does: asks the window to close.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, false, uint16_t(qstrlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    xcb_connection_t *m_connection;
    std::unique_ptr<xcb_ewmh_connection_t> m_ewmh;
};

/// Starts Quillet with a settings folder of its own and waits for its first frame.
void launch(
    QProcess &app, const QTemporaryDir &config, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QUILLET_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {});
    QVERIFY(app.waitForStarted(5000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += app.readAllStandardOutput()).contains("first-frame-epoch-ms="), quillet::test::within(20000));
}

} // namespace

class ProcessTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;
private Q_SLOTS:
    void initTestCase()
    {
        // A data folder of this program's own: a copy finding another test's
        // (or the user's Quillet's) lock on the usual one would hand over to it.
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    void endsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void endsOnSignal()
    {
        QFETCH(int, signal);
        QTemporaryDir config;
        QProcess app;
        launch(app, config);
        if (QTest::currentTestFailed())
            return;
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // The test desktop has no status area, so no tray icon: closing the window
    // must still leave the app (hot key, meeting detection) running, and a
    // second launch brings the window back.
    void closedWindowKeepsTheAppRunning()
    {
        Desktop desktop;
        QVERIFY2(desktop.ready(), "needs an X server with a window manager");
        QTemporaryDir config;
        QProcess app;
        launch(app, config);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shownWindows(app.processId()).size(), 1, 10000);

        desktop.close(desktop.shownWindows(app.processId()).constFirst());
        QTRY_VERIFY_WITH_TIMEOUT(desktop.shownWindows(app.processId()).isEmpty(), 10000);

        QProcess second;
        second.setProcessEnvironment(app.processEnvironment());
        second.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(app.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shownWindows(app.processId()).size(), 1, 10000);

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
    }

    // A session bus whose address points nowhere: later copies on the same
    // data folder find the first one by the folder's lock and end, instead of
    // running beside it (and uploading the same kept recordings again).
    void copiesWithoutTheBusEndOnTheDataFolder()
    {
        QTemporaryDir config;
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/quillet-no-bus"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        QProcess app;
        launch(app, config, env);
        if (QTest::currentTestFailed())
            return;
        for (int copy = 0; copy < 2; ++copy) {
            QProcess later;
            later.setProcessEnvironment(app.processEnvironment());
            later.start(QStringLiteral(QUILLET_BINARY_DIR "/Quillet/quillet"), {});
            const bool ended = later.waitForFinished(20000);
            if (!ended) {
                later.kill();
                later.waitForFinished(5000);
            }
            QVERIFY2(ended, "a later copy ran beside the first");
            QCOMPARE(later.exitCode(), 0);
        }
        QCOMPARE(app.state(), QProcess::Running);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
