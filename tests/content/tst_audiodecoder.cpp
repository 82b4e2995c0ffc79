#include "ToneFile.h"
#include "FakeService.h"
#include "MediaLibrary.h"
#include "MediaModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <future>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr double lengthSeconds = 2.0;
constexpr int rate = platform::AudioDecoder::outputRate;

struct Decoded
{
    qint64 samples = 0;
    double peak = 0;
    QString error;
};

// Opens and drains a decoder on a thread of its own, so the fake service on
// this thread can answer.
Decoded decode(const QString &url, double tempo, std::optional<double> seekTo, bool *opened = nullptr)
{
    auto result = std::async(std::launch::async, [=]() {
        Decoded out;
        std::atomic<bool> cancel = false;
        const platform::MediaModule *media = platform::MediaLibrary::module(&out.error);
        if (!media)
            return out;
        auto decoder = media->openAudioDecoder(url, &cancel, &out.error);
        if (!decoder)
            return out;
        if (opened)
            *opened = true;
        decoder->setTempo(tempo);
        if (seekTo && !decoder->seek(*seekTo, &out.error))
            return out;
        std::vector<float> buffer;
        for (;;) {
            buffer.clear();
            const int n = decoder->read(buffer, &out.error);
            if (n <= 0)
                break;
            out.samples += n;
            for (const float s : buffer)
                out.peak = std::max(out.peak, double(std::abs(s)));
        }
        return out;
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

} // namespace

class TestAudioDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray audio;
    FakeService fake;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        audio = writeToneFile(dir.filePath(QStringLiteral("tone.m4a")), lengthSeconds, 0.5f, &error);
        QVERIFY2(!audio.isEmpty(), qPrintable(error));

        QVERIFY(fake.start());
        fake.rootRoute("GET", "/ranged/tone.m4a",
            [this](const Request &r) { return Reply::bytes(r, audio, "audio/mp4"); });
        fake.rootAnswer("GET", "/plain/tone.m4a", Reply::raw(200, audio, "audio/mp4"));
        fake.rootAnswer("GET", "/missing.m4a", Reply::error(404, "gone"));
        fake.rootAnswer("GET", "/cut.m4a", Reply::raw(200, audio.left(audio.size() / 3), "audio/mp4"));
    }

    void decodesWholeStretchedAndFromASeek_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("tempo");
        QTest::addColumn<double>("seek");
        QTest::addColumn<double>("expectedSeconds");
        for (const char *source : {"file", "ranged", "plain"}) {
            QTest::addRow("%s, whole", source) << source << 1.0 << -1.0 << lengthSeconds;
            QTest::addRow("%s, twice as fast", source) << source << 2.0 << -1.0 << lengthSeconds / 2;
            QTest::addRow("%s, from 1.5 s", source) << source << 1.0 << 1.5 << 0.5;
        }
    }
    void decodesWholeStretchedAndFromASeek()
    {
        QFETCH(QString, source);
        QFETCH(double, tempo);
        QFETCH(double, seek);
        QFETCH(double, expectedSeconds);
        const QString url = source == QLatin1String("file")
            ? QUrl::fromLocalFile(dir.filePath(QStringLiteral("tone.m4a"))).toString()
            : fake.rootUrl().toString() + QLatin1Char('/') + source + QStringLiteral("/tone.m4a");
        const Decoded out = decode(url, tempo, seek >= 0 ? std::optional<double>(seek) : std::nullopt);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        const double seconds = double(out.samples) / rate;
        QVERIFY2(std::abs(seconds - expectedSeconds) < 0.03,
            qPrintable(QStringLiteral("decoded %1 s, expected %2 s").arg(seconds).arg(expectedSeconds)));
        QVERIFY2(out.peak > 0.3 && out.peak < 1.0, qPrintable(QString::number(out.peak)));
    }

    void refusesOtherProtocolsAndBadAudio_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("other scheme") << "ftp://127.0.0.1/tone.m4a" << false;
        QTest::newRow("demuxer directive") << "concat:/etc/passwd|/etc/hosts" << false;
        QTest::newRow("no such file") << QUrl::fromLocalFile("/nonexistent/tone.m4a").toString() << false;
        QTest::newRow("not found") << "{root}/missing.m4a" << false;
        QTest::newRow("cut short") << "{root}/cut.m4a" << true;
    }
    void refusesOtherProtocolsAndBadAudio()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        url.replace(QStringLiteral("{root}"), fake.rootUrl().toString());
        bool opened = false;
        const Decoded out = decode(url, 1.0, std::nullopt, &opened);
        QCOMPARE(opened, opens);
        if (!opens)
            QVERIFY(!out.error.isEmpty());
        // What a cut file holds decodes; it just ends early.
        QVERIFY(double(out.samples) / rate < lengthSeconds);
    }
};

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audiodecoder.moc"
