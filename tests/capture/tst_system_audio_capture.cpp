// System-audio capture over a scripted source: confirmation, stop, the
// system ending the stream, start rules and joining an application's streams.
#include "platform/ApplicationIdentity.h"
#include "platform/FakeAudioInputs.h"
#include "platform/FakeProcessTable.h"
#include "capture/SystemAudioCapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace quillet;
using StartError = platform::SystemAudioSource::StartError;

namespace {

// One scripted environment per test. The environment's callbacks hold `this` and read the fields
// when called, so a Rig must stay where it was built. `capture` is declared last and so destroyed
// first, while the fields its callbacks read still exist.
struct Rig
{
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    // Borrowed from the capture, which receives the owning pointer. It is null until a start gets
    // as far as making a source, so feed() needs a successful start first.
    platform::FakeSystemAudioSource *source = nullptr;
    // Tells a start refused before any source was made (0) from one that failed in the source
    // itself.
    int sourcesMade = 0;
    bool access = true;
    StartError fails = StartError::None;
    std::unique_ptr<SystemAudioCapture> capture;

    Rig()
    {
        // A meeting application (pid 100) with a helper child (pid 101) that plays its sound.
        processes->facts[100] = {100, 1, QStringLiteral("meet"), QStringLiteral("org.example.Meet"), false};
        processes->facts[101] = {101, 100, QStringLiteral("meet-audio"), QString(), false};
        // A player with no link to pid 100: the stream the meeting application's matcher must turn
        // down, and a target that can be found by pid alone.
        processes->facts[200] = {200, 1, QStringLiteral("music"), QString(), false};
        SystemAudioCapture::Environment env;
        env.makeSource = [this] {
            auto s = std::make_unique<platform::FakeSystemAudioSource>();
            // Copied when the source is made, so a test sets `fails` before it calls start.
            s->failWith = fails;
            // Taken before the owning pointer is handed on; moving a unique_ptr leaves the object
            // at the same address.
            source = s.get();
            ++sourcesMade;
            return s;
        };
        env.resolver = std::make_shared<platform::ApplicationIdentityResolver>(processes);
        env.accessGranted = [this] { return access; };
        capture = std::make_unique<SystemAudioCapture>(env);
    }
    // Pid 0 names no process, so this target is found through its identity.
    AudioCaptureTarget meet() const { return {0, QStringLiteral("org.example.Meet"), QStringLiteral("Meet"), true}; }
    // Sends one block of a constant value. The default 441 frames are 10 ms of 44.1 kHz mono, the
    // form the buffer holds, so frames fed and samples queued can be compared directly.
    void feed(int stream, float value, int frames = 441)
    {
        source->feed(stream, std::vector<float>(size_t(frames), value), 1, 44100);
    }
};

} // namespace

class SystemAudioCaptureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sample's magnitude must exceed 0.0008: the threshold itself does not confirm, and the
    // sign does not matter.
    void confirmation_data()
    {
        QTest::addColumn<float>("loudest");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("silence") << 0.0005f << false;
        QTest::newRow("exactly the threshold") << 0.0008f << false;
        QTest::newRow("just above") << 0.0009f << true;
        QTest::newRow("negative above") << -0.0009f << true;
    }

    void confirmation()
    {
        QFETCH(float, loudest);
        QFETCH(bool, confirms);
        Rig rig;
        rig.capture->start(rig.meet());
        // Attached after the start, so the count covers the fed blocks alone.
        QSignalSpy confirmed(rig.capture.get(), &SystemAudioCapture::hasConfirmedAudioChanged);
        rig.feed(1, 0.0f);
        rig.feed(1, loudest);
        // A fixed wait, because the rows that must not confirm have no signal to wait for; it
        // gives a wrongly sent one time to arrive.
        QTest::qWait(20);
        QCOMPARE(rig.capture->hasConfirmedAudio(), confirms);
        QCOMPARE(confirmed.size(), confirms ? 1 : 0);
        // A loud block confirms where the quieter ones did not; once confirmed,
        // later loud samples send nothing more.
        rig.feed(1, 0.5f);
        QTest::qWait(20);
        QVERIFY(rig.capture->hasConfirmedAudio());
        // One signal in every row: the loud rows sent it before this block, the quiet ones because
        // of it.
        QCOMPARE(confirmed.size(), 1);
    }

    void stopEmptiesEverything_data()
    {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("stop") << false;
        QTest::newRow("stop on a worker") << true;
    }

    void stopEmptiesEverything()
    {
        QFETCH(bool, inBackground);
        Rig rig;
        rig.capture->start(rig.meet());
        rig.feed(1, 0.5f);
        // The confirmation has to be there before the stop, or finding it cleared afterwards would
        // prove nothing.
        QTRY_VERIFY(rig.capture->hasConfirmedAudio());
        if (inBackground) {
            // A slow server: the buffer is empty at once, not once the server let go.
            rig.source->stopDelay = std::chrono::milliseconds(300);
            // The task is kept rather than awaited here, so the next two checks run while the
            // source may still be inside its 300 ms stop.
            auto stopping = rig.capture->stopInBackground();
            QCOMPARE(rig.capture->buffer()->queued(), size_t(0));
            QVERIFY(!rig.capture->isCapturing());
            QCoro::waitFor(std::move(stopping));
        } else {
            rig.capture->stop();
        }
        QVERIFY(!rig.capture->isCapturing());
        QVERIFY(!rig.capture->hasConfirmedAudio());
        QCOMPARE(rig.capture->buffer()->queued(), size_t(0));
        rig.capture->stop(); // a second stop changes nothing
        QVERIFY(!rig.capture->isCapturing());
    }

    void systemEndKeepsBufferAndConfirmation()
    {
        Rig rig;
        rig.capture->start(rig.meet());
        // Attached after the start, so the single change counted below is the capture ending.
        QSignalSpy capturing(rig.capture.get(), &SystemAudioCapture::isCapturingChanged);
        rig.feed(1, 0.5f);
        QTRY_VERIFY(rig.capture->hasConfirmedAudio());
        // The server's side is let go on a worker: a slow server does not hold
        // the interface thread.
        rig.source->stopDelay = std::chrono::milliseconds(500);
        QElapsedTimer handling;
        handling.start();
        rig.source->end();
        // Half the 500 ms stop delay: letting the source go inside the handler would take at least
        // 500 ms and fail, while a slow machine still has room.
        QVERIFY2(handling.elapsed() < 250, qPrintable(QString::number(handling.elapsed())));
        QTRY_COMPARE(capturing.size(), 1);
        QVERIFY(!rig.capture->isCapturing());
        QVERIFY(rig.capture->hasConfirmedAudio());
        // The whole fed block is still queued. When the system ends the stream, what was already
        // heard stays readable, whereas stop() empties the buffer.
        QCOMPARE(rig.capture->buffer()->queued(), size_t(441));
        // It can be started again, which clears the confirmation.
        rig.capture->start(rig.meet());
        QVERIFY(rig.capture->isCapturing());
        QVERIFY(!rig.capture->hasConfirmedAudio());
    }

    void startRules()
    {
        Rig rig;
        rig.capture->start(rig.meet());
        // A start while capturing is ignored: it throws nothing and replaces neither the source
        // nor the target.
        rig.capture->start({0, QStringLiteral("music"), QStringLiteral("Music"), true});
        QCOMPARE(rig.sourcesMade, 1);
        // The first target keeps being captured: the helper child counts, the other player does not.
        const auto *matcher = rig.source->matcher();
        QVERIFY(matcher->matches({1, 101, QStringLiteral("meet-audio"), {}}));
        QVERIFY(!matcher->matches({2, 200, QStringLiteral("music"), {}}));
        QVERIFY(matcher->applicationRunning());
        // The same matcher answers differently now, so it consults the process table on each call.
        // The helper, pid 101, is still listed as running, yet the application counts as gone.
        rig.processes->facts[100].exited = true;
        QVERIFY(!matcher->applicationRunning());
    }

    void targetsAreFound_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("found");
        QTest::newRow("by identity") << 0 << QStringLiteral("org.example.Meet") << true;
        QTest::newRow("by process") << 200 << QString() << true;
        // A pid that no longer exists falls back to the identity, so a target chosen before the
        // application restarted is still found.
        QTest::newRow("gone process, running identity") << 999 << QStringLiteral("org.example.Meet") << true;
        QTest::newRow("gone process, no identity") << 999 << QString() << false;
        QTest::newRow("not running") << 0 << QStringLiteral("us.zoom.Zoom") << false;
    }

    void targetsAreFound()
    {
        QFETCH(int, pid);
        QFETCH(QString, identity);
        QFETCH(bool, found);
        Rig rig;
        const AudioCaptureTarget target {
            pid, identity.isEmpty() ? std::nullopt : std::optional(identity), QStringLiteral("Zoom"), true};
        // Both ways out check `found`, so a row fails if the start succeeds when it should throw,
        // or throws when it should succeed.
        try {
            rig.capture->start(target);
            QVERIFY(found);
            QVERIFY(rig.capture->isCapturing());
        } catch (const CaptureError &error) {
            QVERIFY(!found);
            QCOMPARE(error.description(), QStringLiteral("Zoom isn't running — recording your microphone only."));
            QVERIFY(!rig.capture->isCapturing());
            // The target is looked up before a source is made, so a refused start leaves nothing
            // to close.
            QCOMPARE(rig.sourcesMade, 0);
        }
    }

    // Missing access and a refusing server give the same error kind, while a missing output has a
    // kind of its own.
    void startFailures_data()
    {
        QTest::addColumn<bool>("access");
        QTest::addColumn<StartError>("fails");
        QTest::addColumn<CaptureError::Kind>("kind");
        QTest::newRow("no access") << false << StartError::None << CaptureError::Kind::PermissionDenied;
        QTest::newRow("server refuses") << true << StartError::ServerRefused << CaptureError::Kind::PermissionDenied;
        QTest::newRow("no output") << true << StartError::NoOutput << CaptureError::Kind::NoDisplay;
        QTest::newRow("stream fails") << true << StartError::Failed << CaptureError::Kind::StartFailed;
    }

    void startFailures()
    {
        QFETCH(bool, access);
        QFETCH(StartError, fails);
        QFETCH(CaptureError::Kind, kind);
        // Both kinds of start must report the same errors. Each pass builds a new Rig, so its
        // count of sources starts at 0.
        for (bool whole : {false, true}) {
            Rig rig;
            rig.access = access;
            rig.fails = fails;
            try {
                if (whole)
                    rig.capture->startDefaultOutput();
                else
                    rig.capture->start(rig.meet());
                // Returns from the test instead of throwing, so the catch below cannot swallow it.
                QFAIL("the start succeeded");
            } catch (const CaptureError &error) {
                QCOMPARE(error.kind(), kind);
            }
            QVERIFY(!rig.capture->isCapturing());
            // Access is checked before a source is made. In the other rows the made source is what
            // fails, so its count is not checked.
            if (!access)
                QCOMPARE(rig.sourcesMade, 0);
        }
    }

    void streamsOfOneApplicationAreSummed()
    {
        Rig rig;
        rig.capture->start(rig.meet());
        // A lone stream passes straight through; once a second one plays,
        // the two are summed sample for sample.
        rig.feed(1, 0.25f, 100);
        rig.feed(2, 0.5f, 100);
        rig.feed(1, 0.25f, 100);
        // The first 100 frames went straight through. Stream 2's 100 waited for stream 1's next
        // 100 and were summed with them, giving 200 and not 300: first 0.25, then 0.25 + 0.5 =
        // 0.75.
        QCOMPARE(rig.capture->buffer()->queued(), size_t(200));
        const auto samples = rig.capture->buffer()->read(200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(samples[size_t(i)], i < 100 ? 0.25f : 0.75f);
        // A stream that stops holds the other back by at most 0.1 s.
        for (int i = 0; i < 10; ++i)
            rig.feed(1, 0.25f, 1000);
        // Stream 1 sent 10 x 1000 frames while stream 2 was silent. At most 4410 of them, 0.1 s at
        // 44.1 kHz, may still be waiting, so at least 5590 must be queued.
        QVERIFY(rig.capture->buffer()->queued() >= 10000 - 4410);
    }

    void wholeOutputConvertsToMono44k()
    {
        Rig rig;
        rig.capture->startDefaultOutput();
        // 0.1 s of 48 kHz stereo becomes about 0.1 s of 44.1 kHz mono.
        rig.source->feed(1, std::vector<float>(9600, 0.5f), 2, 48000);
        const auto queued = rig.capture->buffer()->queued();
        // 9600 stereo samples are 4800 frames, which make at most 4800 x 44100 / 48000 = 4410. The
        // lower bound leaves room for samples the rate converter still holds back.
        QVERIFY2(queued > 4300 && queued <= 4410, qPrintable(QString::number(queued)));
    }
};

QTEST_GUILESS_MAIN(SystemAudioCaptureTest)
#include "tst_system_audio_capture.moc"
