/*
 * Decodes a short tone from a local file and from a fake HTTP service, then checks how long and
 * how loud the output is against what the speed, the seek and a change of speed partway should
 * give. The set-up writes the tone once, prepares the service's answers and measures the decoded
 * length that later expectations start from. A test describes one decoding as a Plan; decode()
 * carries it out on a second thread and hands back a Decoded with the figures and messages. The
 * check on mapped libraries has to run before a test that asks for another speed, since it expects
 * them to be absent at first.
 */
#include "ToneFile.h"
#include "FakeService.h"
#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <future>

using namespace quillet;
using namespace quillet::test;

namespace {

// The length asked of the tone writer. The decoded length differs a little, so the precise
// expectations use ownLength instead.
constexpr double lengthSeconds = 2.0;
constexpr int rate = platform::AudioDecoder::outputRate;

struct Decoded
{
    // One value for each step of output time, so samples / rate is the length in seconds.
    qint64 samples = 0;
    double peak = 0;
    // The quietest 5 ms window away from both ends: a dropout shows as silence.
    double quietestRms = 0;
    // Seconds of output read before the change of speed.
    double switchedAt = 0;
    // Kept apart from tempoError because a speed that cannot be had does not end the decoding: a
    // run may fill tempoError and still leave this one empty.
    QString error;
    QString tempoError;
};

// Slides a 5 ms window in steps of half its size, so a gap that straddles two windows still falls
// largely into one. The 50 ms margins keep the fade at the start and end of the tone out of the
// result. Input shorter than both margins and a window never enters the loop and gives back the
// huge starting value.
double quietestWindowRms(const std::vector<float> &samples)
{
    constexpr size_t window = rate / 200;
    constexpr size_t margin = rate / 20;
    double quietest = 1e9;
    for (size_t start = margin; start + window + margin <= samples.size(); start += window / 2) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        quietest = std::min(quietest, std::sqrt(sum / window));
    }
    return quietest;
}

// What a test asks of one decoding: the speed to start with, and optionally a
// seek, and a change of speed once `switchAt` seconds of output were read.
struct Plan
{
    double tempo = 1.0;
    std::optional<double> seekTo;
    // In seconds of output, not of media. A negative value means no change of speed.
    double switchAt = -1;
    double switchTo = 1.0;
    // Where the decoder gets its speed module from. A test replaces it to see what happens when
    // the module cannot be had.
    platform::TempoModuleSource tempoSource = &platform::TempoLibrary::module;
};

// Opens and drains a decoder on a thread of its own, so the fake service on
// this thread can answer.
Decoded decode(const QString &url, const Plan &plan, bool *opened = nullptr)
{
    // Captures by value, so the worker has its own copies of the address and the plan. Only
    // `opened` still points at the caller's variable, which outlives the worker because decode()
    // waits for the result.
    auto result = std::async(std::launch::async, [=]() {
        Decoded out;
        std::atomic<bool> cancel = false;
        const platform::MediaModule *media = platform::MediaLibrary::module(&out.error);
        if (!media)
            return out;
        auto decoder = media->openAudioDecoder(url, &cancel, plan.tempoSource, &out.error);
        if (!decoder)
            return out;
        if (opened)
            *opened = true;
        // A failure here is only recorded in tempoError, and the decoding goes on.
        decoder->setTempo(plan.tempo, &out.tempoError);
        if (plan.seekTo && !decoder->seek(*plan.seekTo, &out.error))
            return out;
        std::vector<float> all;
        // Without a planned change the switch counts as already done, so the loop below never
        // makes one.
        bool switched = plan.switchAt < 0;
        for (;;) {
            // Looked at between reads, so the change comes at the first block boundary at or after
            // switchAt. The actual moment is noted, because the expected length depends on it and
            // not on the one asked for.
            if (!switched && double(all.size()) >= plan.switchAt * rate) {
                switched = true;
                out.switchedAt = double(all.size()) / rate;
                decoder->setTempo(plan.switchTo, &out.tempoError);
            }
            // Each read appends to `all`. Zero or less stops the loop, and out.error tells a
            // failure from a plain end.
            const int n = decoder->read(all, &out.error);
            if (n <= 0)
                break;
        }
        out.samples = qint64(all.size());
        for (const float s : all)
            out.peak = std::max(out.peak, double(std::abs(s)));
        out.quietestRms = quietestWindowRms(all);
        return out;
    });
    // The fake service answers from this thread's event loop. Blocking in get() straight away
    // would leave a decoder that reads over HTTP waiting for a reply that cannot be sent.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

// Looks for the name in the kernel's list of what is mapped into this process, so it also finds
// libraries pulled in by another library.
bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Stands in for the real module source and fails with a message that the test can recognise word
// for word.
const platform::TempoModule *noTempoModule(QString *error)
{
    *error = QStringLiteral("Quillet's playback speed component is missing or damaged.");
    return nullptr;
}

} // namespace

class TestAudioDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray audio;
    FakeService fake;
    // The tone's length as decoded, with the encoder's padding.
    double ownLength = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        audio = writeToneFile(dir.filePath(QStringLiteral("tone.m4a")), lengthSeconds, 0.5f, &error);
        QVERIFY2(!audio.isEmpty(), qPrintable(error));

        QVERIFY(fake.start());
        // This route builds its reply from the request, while the plain one below gives the same
        // 200 answer with the whole file each time.
        fake.rootRoute(
            "GET", "/ranged/tone.m4a", [this](const Request &r) { return Reply::bytes(r, audio, "audio/mp4"); });
        fake.rootAnswer("GET", "/plain/tone.m4a", Reply::raw(200, audio, "audio/mp4"));
        fake.rootAnswer("GET", "/missing.m4a", Reply::error(404, "gone"));
        fake.rootAnswer("GET", "/expired.m4a", Reply::error(403, "Request has expired"));
        fake.rootAnswer("GET", "/broken.m4a", Reply::error(500, "down"));
        // The first third of the bytes under a 200 status: the transfer succeeds, and only the
        // audio inside is incomplete.
        fake.rootAnswer("GET", "/cut.m4a", Reply::raw(200, audio.left(audio.size() / 3), "audio/mp4"));

        // An empty Plan reads at the tone's own speed with no seek, which gives the base length
        // for the other expectations.
        const Decoded whole = decode(QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString(), {});
        QVERIFY2(whole.error.isEmpty(), qPrintable(whole.error));
        ownLength = double(whole.samples) / rate;
        QVERIFY2(std::abs(ownLength - lengthSeconds) < 0.03, qPrintable(QString::number(ownLength)));
    }

    // First, while nothing in this process has asked for another speed.
    void mapsTheTempoLibrariesOnlyForAnotherSpeed()
    {
        QVERIFY(!mapped("libavfilter"));
        const QString url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString();
        // Even a seek must not bring in the speed libraries as long as the speed stays 1.0.
        const Decoded atOwnSpeed = decode(url, {1.0, 0.5});
        QVERIFY2(atOwnSpeed.error.isEmpty(), qPrintable(atOwnSpeed.error));
        QVERIFY(mapped("quillet_media"));
        QVERIFY(!mapped("quillet_tempo"));
        QVERIFY(!mapped("libavfilter"));

        const Decoded faster = decode(url, {1.0, std::nullopt, 0.5, 1.5});
        QVERIFY2(faster.error.isEmpty(), qPrintable(faster.error));
        QVERIFY(mapped("quillet_tempo"));
        QVERIFY(mapped("libavfilter"));
    }

    // Every source goes through the same four cases; the changes of speed partway are spread over
    // the sources.
    void decodesWholeStretchedAndFromASeek_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("tempo");
        QTest::addColumn<double>("seek");
        QTest::addColumn<double>("switchAt");
        QTest::addColumn<double>("switchTo");
        for (const char *source : {"file", "ranged", "plain"}) {
            QTest::addRow("%s, whole", source) << source << 1.0 << 0.0 << -1.0 << 1.0;
            QTest::addRow("%s, twice as fast", source) << source << 2.0 << 0.0 << -1.0 << 1.0;
            QTest::addRow("%s, from 1.5 s", source) << source << 1.0 << 1.5 << -1.0 << 1.0;
            QTest::addRow("%s, slower from 1 s", source) << source << 0.75 << 1.0 << -1.0 << 1.0;
        }
        // A change while reading applies to the media still to come.
        QTest::newRow("own speed, then faster") << "file" << 1.0 << 0.0 << 0.5 << 2.0;
        QTest::newRow("own speed, then slower") << "ranged" << 1.0 << 0.0 << 0.5 << 0.75;
        QTest::newRow("own speed from a seek, then faster") << "plain" << 1.0 << 0.5 << 0.25 << 1.5;
        QTest::newRow("faster, then own speed") << "file" << 2.0 << 0.0 << 0.5 << 1.0;
        QTest::newRow("faster, then slower") << "ranged" << 1.5 << 0.0 << 0.5 << 0.75;
        QTest::newRow("faster from a seek, then own speed") << "plain" << 2.0 << 0.5 << 0.25 << 1.0;
    }
    void decodesWholeStretchedAndFromASeek()
    {
        QFETCH(QString, source);
        QFETCH(double, tempo);
        QFETCH(double, seek);
        QFETCH(double, switchAt);
        QFETCH(double, switchTo);
        const QString url = source == QLatin1String("file")
            ? QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString()
            : fake.rootUrl().toString() + QLatin1Char('/') + source + QStringLiteral("/tone.m4a");
        // A seek of 0 becomes no seek at all, so those rows read from the start without calling
        // the decoder's seek.
        const Decoded out
            = decode(url, {tempo, seek > 0 ? std::optional<double>(seek) : std::nullopt, switchAt, switchTo});
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QVERIFY2(out.tempoError.isEmpty(), qPrintable(out.tempoError));
        // Every second of the media is heard once, at the speed of its time.
        const double media = ownLength - seek;
        // Before the change, switchedAt seconds of output used up switchedAt * tempo seconds of
        // media; the rest plays at the new speed. With 2 s of media, 1.5 changed to 0.75 at 0.5 s:
        // 0.75 s of media is used, the other 1.25 s takes 1.67 s, and 2.17 s is expected.
        const double expectedSeconds
            = switchAt < 0 ? media / tempo : out.switchedAt + (media - out.switchedAt * tempo) / switchTo;
        // The stretcher's edges move the end by about 10 ms; what it holds when
        // the speed changes takes the new speed, which moves it further.
        const double tolerance = switchAt >= 0 && tempo != 1.0 ? 0.05 : 0.015;
        const double seconds = double(out.samples) / rate;
        QVERIFY2(std::abs(seconds - expectedSeconds) < tolerance,
            qPrintable(QStringLiteral("decoded %1 s, expected %2 s").arg(seconds).arg(expectedSeconds)));
        // The tone was written with amplitude 0.5, so the range allows for coding and stretching
        // but not for a lost or full-scale signal.
        QVERIFY2(out.peak > 0.3 && out.peak < 1.0, qPrintable(QString::number(out.peak)));
        // The tone's RMS is 0.35; no stretch of it falls silent at a change.
        QVERIFY2(out.quietestRms > 0.2, qPrintable(QString::number(out.quietestRms)));
    }

    void withoutTheTempoModulePlaysOnAtItsOwnSpeed()
    {
        const QString url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString();
        // Were the change to 2.0 to take effect at 0.5 s, about 1.25 s would come out. The full 2
        // s shows that the old speed went on.
        Plan plan {1.0, std::nullopt, 0.5, 2.0, &noTempoModule};
        const Decoded out = decode(url, plan);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.tempoError, QStringLiteral("Quillet's playback speed component is missing or damaged."));
        QVERIFY(std::abs(double(out.samples) / rate - lengthSeconds) < 0.03);

        // A null source gives the decoder's own general message. From 1 s on, 1 s of media is
        // left, which at double speed would last only half a second.
        plan = {2.0, 1.0, -1.0, 1.0, nullptr};
        const Decoded fromSeek = decode(url, plan);
        QVERIFY2(fromSeek.error.isEmpty(), qPrintable(fromSeek.error));
        QCOMPARE(fromSeek.tempoError, QStringLiteral("Couldn't change the playback speed."));
        QVERIFY(std::abs(double(fromSeek.samples) / rate - 1.0) < 0.03);
    }

    // An address the server refuses (as it refuses a signed one that
    // expired) is told apart from every other failure.
    void refusesOtherProtocolsAndBadAudio_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("refused");
        QTest::newRow("other scheme") << "ftp://127.0.0.1/tone.m4a" << false << false;
        // FFmpeg reads "concat:" as an instruction to join the named files, so it must be turned
        // down like any other scheme.
        QTest::newRow("demuxer directive") << "concat:/etc/passwd|/etc/hosts" << false << false;
        QTest::newRow("no such file") << QUrl::fromLocalFile("/nonexistent/tone.m4a").toString() << false << false;
        QTest::newRow("not found") << "{root}/missing.m4a" << false << true;
        QTest::newRow("expired") << "{root}/expired.m4a" << false << true;
        QTest::newRow("server down") << "{root}/broken.m4a" << false << false;
        // Opening succeeds here, so the row checks the early end and not a failure to open.
        QTest::newRow("cut short") << "{root}/cut.m4a" << true << false;
    }
    void refusesOtherProtocolsAndBadAudio()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QFETCH(bool, refused);
        url.replace(QStringLiteral("{root}"), fake.rootUrl().toString());
        // decode() sets this only once the decoder exists, so it stays false when opening fails.
        bool opened = false;
        const Decoded out = decode(url, {}, &opened);
        QCOMPARE(opened, opens);
        if (!opens)
            QVERIFY(!out.error.isEmpty());
        // Compared in both directions: 403 and 404 must give exactly this message, and a 500, a
        // missing file or another scheme must not.
        QCOMPARE(out.error == platform::addressRefusedMessage(), refused);
        // What a cut file holds decodes; it just ends early.
        QVERIFY(double(out.samples) / rate < lengthSeconds);
    }
};

// Provides the QCoreApplication whose events decode() processes while it waits.
QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audiodecoder.moc"
