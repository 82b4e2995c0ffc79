// Journeys on desktops whose keyring cannot keep the session: the whole
// program runs on a session bus of its own where no Secret Service runs, and
// none can be started unless a journey offers one that never answers.
#include "Journey.h"
#include "TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <cstdio>

#include <sys/types.h>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString SecretService = u"org.freedesktop.secrets"_s;
const QString Welcome = u"I already have an account"_s;
const QString NotStored
    = u"Quillet couldn't save your session in the system keyring, so you'll need to sign in again next time."_s;

// The files under `dir` whose bytes hold `needle`.
QStringList filesHolding(const QString &dir, const QByteArray &needle)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            out.append(file.fileName());
    }
    return out;
}

// Starts the app and waits for the welcome screen; fails when it takes longer than `ms`.
void launchToWelcome(Journey &j, int ms)
{
    QElapsedTimer clock;
    clock.start();
    j.start(false);
    QVERIFY2(j.waitForText(Welcome, 15000), "the welcome screen never showed");
    QVERIFY2(clock.elapsed() < within(ms), qPrintable(u"the welcome screen took %1 ms to show"_s.arg(clock.elapsed())));
}

// Fills in the demo account on the welcome screen's sign-in form and sends it.
void submitSignIn(Journey &j)
{
    // The welcome screen slides in; a press while it moves misses.
    QVERIFY(j.waitForText(Welcome));
    QVERIFY(Journey::comesToRest(j.textItem(Welcome)));
    j.clickText(Welcome);
    QVERIFY(Journey::waitFor([&] { return j.named(u"emailField"_s) != nullptr; }));
    QVERIFY(Journey::comesToRest(j.named(u"emailField"_s)));
    j.clickNamed(u"emailField"_s);
    j.type(j.demo.email());
    j.clickNamed(u"passwordField"_s);
    j.type(j.demo.password());
    j.clickNamed(u"submitButton"_s);
}

// Signs in through the welcome screen and waits for the library; returns the
// session token the app then sends.
QByteArray signInAndWork(Journey &j)
{
    [&] {
        submitSignIn(j);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(j.waitForText(NotStored, 10000), "the user was not told the session could not be kept");
        QQuickItem *reason = j.named(u"sessionNotStoredReason"_s);
        QVERIFY2(
            reason && !reason->property("text").toString().trimmed().isEmpty(), "the keyring's reason is not shown");
        // The session lasts this run: the library loads with it.
        QVERIFY2(j.waitForText(u"Weekly product sync"_s, 10000), "the library did not load after signing in");
    }();
    const QList<Request> listed = j.received("GET", u"/recordings"_s);
    if (QTest::currentTestFailed() || listed.isEmpty())
        return {};
    const QByteArray authorization = listed.constLast().header("Authorization");
    return authorization.startsWith("Bearer ") ? authorization.mid(7) : QByteArray();
}

bool reloadBus()
{
    return QDBusConnection::sessionBus()
               .call(QDBusMessage::createMethodCall(
                   u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"ReloadConfig"_s))
               .type()
        == QDBusMessage::ReplyMessage;
}

// Lets the test's bus start a Secret Service by running `exec`, until the
// returned guard goes.
auto offerSecretService(const QByteArray &exec)
{
    const QString serviceFile = qEnvironmentVariable("QUILLET_TEST_SERVICE_DIR") + u"/secrets.service"_s;
    QFile file(serviceFile);
    const bool written = file.open(QIODevice::WriteOnly)
        && file.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + exec + "\n") > 0;
    file.close();
    [&] {
        QVERIFY(written);
        QVERIFY(reloadBus());
        QVERIFY(QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(SecretService));
    }();
    return qScopeGuard([serviceFile] {
        QFile::remove(serviceFile);
        reloadBus();
    });
}

} // namespace

class KeyringJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signInWithoutKeyringLastsTheRunOnly();
    void keyringThatAnswersLateStillBringsTheSession();
    void keyringThatNeverAnswersHoldsNothingUp();
};

void KeyringJourneys::initTestCase()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY2(bus, "no session bus");
    QVERIFY2(!bus->isServiceRegistered(SecretService).value(), "a Secret Service runs on the test's bus");
    QVERIFY2(
        !bus->activatableServiceNames().value().contains(SecretService), "the test's bus can start a Secret Service");
}

// Launch to the welcome screen at once, sign in, be told the session cannot
// be kept, work on; the next launch asks to sign in again, and the token was
// written to no file.
void KeyringJourneys::signInWithoutKeyringLastsTheRunOnly()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    Journey j;
    j.desktopKeyring = true;
    launchToWelcome(j, 3000);
    if (QTest::currentTestFailed())
        return;
    const QByteArray token = signInAndWork(j);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(token.size() >= 8, "the app sent no session token");
    QCOMPARE(j.received("POST", u"/auth/login"_s).size(), 1);

    j.quit();
    launchToWelcome(j, 3000);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!j.named(u"sections"_s));
    QVERIFY(!j.textItem(NotStored));
    QCOMPARE(j.received("POST", u"/auth/login"_s).size(), 1);
    j.quit();

    QCOMPARE(filesHolding(j.homePath(), token), QStringList());
    QCOMPARE(filesHolding(home.path(), token), QStringList());
}

// A keyring that takes longer than a launch waits (here one that comes up 3 s
// after the bus starts it, then one held still, as a keyring that asks for
// its password is): the welcome screen shows at once; a late answer with
// nothing stored leaves it there, and one with the session brings it in
// without a second sign-in.
void KeyringJourneys::keyringThatAnswersLateStillBringsTheSession()
{
    QTemporaryDir keyring;
    QVERIFY(keyring.isValid());
    const QString pidFile = keyring.filePath(u"daemon.pid"_s);
    QFile script(keyring.filePath(u"slow-keyring.sh"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The daemon takes the script's process, so the process id written is the daemon's.
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nsleep 3\nXDG_DATA_HOME='"
        + QFile::encodeName(keyring.path())
        + "' exec gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 <<EOF\n"
          "quillet-tests\nEOF\n");
    script.close();
    const auto offered = offerSecretService("/bin/sh " + QFile::encodeName(script.fileName()));
    if (QTest::currentTestFailed())
        return;
    const auto daemon = [&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : pid_t(0);
    };
    auto stopped = qScopeGuard([&] {
        if (const pid_t pid = daemon(); pid > 0) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
        }
    });

    Journey j;
    j.desktopKeyring = true;
    launchToWelcome(j, 5000);
    if (QTest::currentTestFailed())
        return;
    // Up by now: the sign-in is kept.
    QVERIFY(Journey::waitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(SecretService).value(); }, 10000));
    submitSignIn(j);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(j.waitForText(u"Weekly product sync"_s, 10000), "the library did not load after signing in");
    QVERIFY(!j.textItem(NotStored));
    j.quit();

    // Busy for a while, as with its password prompt up.
    const pid_t pid = daemon();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTimer::singleShot(3500, [pid] { ::kill(pid, SIGCONT); });
    launchToWelcome(j, 5000);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(j.waitForText(u"Weekly product sync"_s, 15000), "the session the keyring held never came in");
    QVERIFY(j.named(u"sections"_s));
    QCOMPARE(j.received("POST", u"/auth/login"_s).size(), 1);
    j.quit();
}

// A keyring the bus can start but that never comes up (a daemon that hangs
// before it takes its name): the bus holds each call until it
// gives up. The welcome screen and a sign-in wait for it a moment at most.
void KeyringJourneys::keyringThatNeverAnswersHoldsNothingUp()
{
    const auto offered = offerSecretService("/bin/sleep 40");
    if (QTest::currentTestFailed())
        return;

    Journey j;
    j.desktopKeyring = true;
    launchToWelcome(j, 5000);
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!signInAndWork(j).isEmpty());
    QVERIFY2(clock.elapsed() < within(8000), qPrintable(u"signing in took %1 ms"_s.arg(clock.elapsed())));
}

namespace {

// A session bus of the test's own; nothing on it can be started unless a journey says so.
class PrivateBus
{
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(u"bus.conf"_s);
        // Empty: a journey that wants a service the bus can start puts it there.
        const QString services = m_dir.filePath(u"services"_s);
        if (!QDir().mkpath(services))
            return false;
        qputenv("QUILLET_TEST_SERVICE_DIR", QFile::encodeName(services));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
            + QFile::encodeName(m_dir.path()) + R"(</listen>
  <servicedir>)"
            + QFile::encodeName(services) + R"(</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        // Forks once it listens; prints its address and its process id.
        const QByteArray command
            = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file='" + QFile::encodeName(config) + "'";
        FILE *out = popen(command.constData(), "r");
        if (!out)
            return false;
        char address[512] = {};
        char pid[32] = {};
        const bool read = fgets(address, sizeof address, out) && fgets(pid, sizeof pid, out);
        pclose(out);
        m_pid = read ? QByteArray(pid).trimmed().toInt() : 0;
        if (m_pid <= 0)
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
        return true;
    }
    ~PrivateBus()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }

private:
    QTemporaryDir m_dir;
    pid_t m_pid = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Before anything in the process connects to the session bus.
    PrivateBus bus;
    if (!bus.start()) {
        fprintf(stderr, "could not start a private session bus\n");
        return 1;
    }
    KeyringJourneys journeys;
    return runJourneys(argc, argv, &journeys);
}

#include "tst_keyring.moc"
