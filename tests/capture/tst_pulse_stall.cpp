// A sound server that stops answering in the middle of a request must fail
// that request after a bounded wait, never hold the caller for ever. The
// private server of scripts/with-services.sh sits behind a relay that passes
// everything until the client asks for a stream, then goes silent. The relay
// can also drop its client, as a server that quits or restarts does.
#include "capture/SystemAudioCapture.h"
#include "platform/AudioInputs.h"
#include "platform/AudioOutput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace quillet::platform;

namespace {

int connectUnix(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Relays one client at a time to the real server and stops passing the
/// server's answers once the client sends a stream-creating command.
class StallingRelay
{
public:
    StallingRelay(QByteArray serverPath, QByteArray listenPath)
        : m_serverPath(std::move(serverPath))
    {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, listenPath.constData(), sizeof(addr.sun_path) - 1);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::listen(m_listen, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~StallingRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    std::atomic<bool> stalled = false;
    /// A further command after which it goes silent (none when 0).
    std::atomic<quint32> alsoStallOn = 0;
    /// Passes everything, never going silent.
    std::atomic<bool> passAll = false;
    /// Closes the client's connection on the relay's next turn.
    std::atomic<bool> drop = false;

private:
    void run()
    {
        int client = -1;
        int server = -1;
        QByteArray fromClient; // not yet parsed into packets
        while (!m_stop) {
            pollfd fds[3] = {{m_listen, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
            if (drop.exchange(false) && client >= 0) {
                ::close(client);
                ::close(server);
                client = server = -1;
                continue;
            }
            if (::poll(fds, 3, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                if (client >= 0) {
                    ::close(client);
                    ::close(server);
                }
                client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                server = connectUnix(m_serverPath);
                fromClient.clear();
                stalled = false;
                continue;
            }
            char buffer[65536];
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(client, buffer, sizeof(buffer));
                if (n <= 0) {
                    ::close(client);
                    ::close(server);
                    client = server = -1;
                    continue;
                }
                (void)!::write(server, buffer, size_t(n));
                fromClient.append(buffer, n);
                noteCommands(fromClient);
            }
            if (server >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(server, buffer, sizeof(buffer));
                if (n > 0 && !stalled)
                    (void)!::write(client, buffer, size_t(n));
            }
        }
        if (client >= 0) {
            ::close(client);
            ::close(server);
        }
    }

    // Native protocol packets: a 20-byte descriptor (length, channel, …, all
    // big-endian), then for commands (channel ~0) a tag 'L' and the command.
    void noteCommands(QByteArray &bytes)
    {
        constexpr quint32 createPlayback = 3;
        constexpr quint32 createRecord = 5;
        const auto u32 = [&](int at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
        while (bytes.size() >= 20 && bytes.size() >= 20 + qsizetype(u32(0))) {
            const quint32 length = u32(0);
            if (u32(4) == 0xffffffffu && length >= 5 && bytes.at(20) == 'L') {
                const quint32 command = u32(21);
                if (!passAll
                    && (command == createPlayback || command == createRecord
                        || (alsoStallOn != 0 && command == alsoStallOn)))
                    stalled = true;
            }
            bytes.remove(0, 20 + qsizetype(length));
        }
    }

    QByteArray m_serverPath;
    int m_listen = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

} // namespace

class PulseStallTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StallingRelay> m_relay;

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        if (!server.startsWith("unix:"))
            QSKIP("needs the private sound server of scripts/with-services.sh");
        // Audio must travel inside the relayed stream, not through shared memory.
        const QString conf = m_dir.filePath(QStringLiteral("client.conf"));
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("autospawn = no\nenable-shm = no\nenable-memfd = no\n");
        file.close();
        qputenv("PULSE_CLIENTCONFIG", conf.toUtf8());
        const QByteArray relay = m_dir.filePath(QStringLiteral("relay")).toUtf8();
        m_relay = std::make_unique<StallingRelay>(server.mid(5), relay);
        qputenv("PULSE_SERVER", "unix:" + relay);
    }

    // Each start reaches a ready server, asks for a stream (system audio: for
    // the list of playing streams it follows), and hears nothing more.
    void streamCreationGivesUp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("microphone") << QStringLiteral("microphone")
                                    << QStringLiteral("The sound server didn't answer.");
        QTest::newRow("system audio") << QStringLiteral("system")
                                      << QStringLiteral("the sound server didn't list its streams");
        QTest::newRow("playback") << QStringLiteral("playback") << QStringLiteral("The sound server didn't answer.");
    }
    void streamCreationGivesUp()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        constexpr quint32 listPlayingStreams = 30; // the native protocol's sink-input list
        m_relay->alsoStallOn = kind == QLatin1String("system") ? listPlayingStreams : 0;
        QElapsedTimer clock;
        clock.start();
        QString error;
        bool started = true;
        if (kind == QLatin1String("microphone")) {
            auto mic = makePulseMicrophoneInput();
            started = mic->start([](int, const AudioBlock &) {}, &error);
        } else if (kind == QLatin1String("system")) {
            auto source = makePulseSystemAudioSource();
            started = source->startWholeOutput([](int, const AudioBlock &) {}, &error)
                == SystemAudioSource::StartError::None;
        } else {
            auto output = makePulseAudioOutput();
            started = output->open(44100, &error);
        }
        QVERIFY(m_relay->stalled);
        QVERIFY(!started);
        QCOMPARE(error, message);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    // A capture of system audio whose server goes away (it quit, restarted or
    // dropped this client) tells that it ended, whether or not it was
    // following a playing stream at the time.
    void aDroppedServerEndsTheCapture_data()
    {
        QTest::addColumn<bool>("application");
        QTest::newRow("whole output") << false;
        QTest::newRow("one application") << true;
    }
    void aDroppedServerEndsTheCapture()
    {
        QFETCH(bool, application);
        m_relay->passAll = true;
        m_relay->alsoStallOn = 0;
        const auto restore = qScopeGuard([this] { m_relay->passAll = false; });
        // An application that still runs: only the server's going ends it.
        class StillRunning : public ApplicationStreamMatcher
        {
        public:
            bool matches(const PlaybackStreamFacts &) const override { return false; }
            bool applicationRunning() const override { return true; }
        };
        auto source = makePulseSystemAudioSource();
        QSignalSpy ended(source.get(), &SystemAudioSource::ended);
        QString error;
        const auto started = application ? source->startApplication(
                                 std::make_shared<StillRunning>(), [](int, const AudioBlock &) {}, &error)
                                         : source->startWholeOutput([](int, const AudioBlock &) {}, &error);
        QCOMPARE(started, SystemAudioSource::StartError::None);
        QVERIFY(!m_relay->stalled);
        m_relay->drop = true;
        QVERIFY2(ended.wait(10000), "the capture went on as if the server were there");
        QCOMPARE(ended.size(), 1);
        // It can be started again once the server is back.
        ended.clear();
        QCOMPARE(source->startWholeOutput([](int, const AudioBlock &) {}, &error), SystemAudioSource::StartError::None);
        source->stop();
        QCOMPARE(ended.size(), 0);
    }

    // What a recording follows: the capture stops counting as running when
    // its server goes, so the recorder and its notice learn of it.
    void aDroppedServerStopsTheRunningCapture()
    {
        m_relay->passAll = true;
        m_relay->alsoStallOn = 0;
        const auto restore = qScopeGuard([this] { m_relay->passAll = false; });
        quillet::SystemAudioCapture capture;
        QSignalSpy capturing(&capture, &quillet::SystemAudioCapture::isCapturingChanged);
        capture.startDefaultOutput();
        QVERIFY(capture.isCapturing());
        m_relay->drop = true;
        QTRY_VERIFY2_WITH_TIMEOUT(!capture.isCapturing(), "the capture still counts as running", 10000);
        QCOMPARE(capturing.last().first().toBool(), false);
    }
};

QTEST_GUILESS_MAIN(PulseStallTest)
#include "tst_pulse_stall.moc"
