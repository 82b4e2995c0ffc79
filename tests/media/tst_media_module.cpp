// Loading the media module: a missing or foreign module gives a clear error
// (and a failed recorder start), never a crash.
#include "platform/AacFileWriter.h"
#include "capture/AudioRecorder.h"
#include "platform/FakeAudioInputs.h"
#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"
#include "core/Preferences.h"
#include "platform/Resampler.h"
#include "platform/TempoModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace quillet;
using platform::MediaLibrary;

namespace {

// The expected texts are spelled out here and compared whole, so any change of wording has to be
// made in both places. This one covers a module that isn't found, can't be loaded or lacks the
// entry point.
const QString missingText
    = QStringLiteral("Quillet's media component is missing or damaged. Reinstall Quillet to record and play audio.");
// Used only when the module loads and reports another interface version.
const QString mismatchText = QStringLiteral(
    "Quillet's media component doesn't match this version of Quillet. Reinstall Quillet to record and play audio.");
const QString tempoMissingText = QStringLiteral(
    "Quillet's playback speed component is missing or damaged. Reinstall Quillet to play audio at other speeds.");

} // namespace

// Qt Test calls initTestCase() first and then the tests in order of declaration. The tests of a
// missing module rely on the environment set there; those that need a real or broken module pass
// their own list of paths to loadFrom(). The temporary folder is a member so that it outlasts
// every test.
class MediaModuleTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_empty;

private Q_SLOTS:
    // Before the first use, so the process-wide module is looked for there alone.
    void initTestCase()
    {
        // The "absent" subfolder is never created, so neither path can exist.
        qputenv("QUILLET_MEDIA_MODULE", QFile::encodeName(m_empty.filePath(QStringLiteral("absent/quillet_media.so"))));
        qputenv("QUILLET_TEMPO_MODULE", QFile::encodeName(m_empty.filePath(QStringLiteral("absent/quillet_tempo.so"))));
    }

    // Follows one missing module from the library up through its users: the writer and the
    // recorder must pass on the same text, while the resampler and the duration probe just give
    // empty results.
    void missingModuleFailsClearly()
    {
        // The variable replaces the whole search list, so an installed or freshly built module
        // can't be picked up by chance.
        QCOMPARE(
            MediaLibrary::searchPaths(), QStringList {m_empty.filePath(QStringLiteral("absent/quillet_media.so"))});
        // The expected warning must be announced before the call that prints it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no media module; looked for .*absent")));
        QString error;
        QVERIFY(!MediaLibrary::module(&error));
        QCOMPARE(error, missingText);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.m4a"));
        error.clear();
        QVERIFY(!platform::AacFileWriter::create(file, &error));
        QCOMPARE(error, missingText);
        // The writer has to fail before it creates its output, or an empty recording would be left
        // behind.
        QVERIFY(!QFile::exists(file));

        // A constructor can't return an error, so isValid() reports it. The later calls must still
        // be harmless: four frames of two channels, the eight floats of the block, give no output.
        platform::Resampler resampler(48000, 2);
        QVERIFY(!resampler.isValid());
        std::vector<float> out;
        const float block[8] = {};
        QCOMPARE(resampler.convert(block, 4, out), 0);
        QCOMPARE(resampler.flush(out), 0);
        QVERIFY(out.empty());
        QCOMPARE(MediaLibrary::probeDurationSeconds(file), 0.0);

        // The recorder's start fails with the message and leaves no file.
        Preferences prefs(dir.filePath(QStringLiteral("settings.ini")));
        AudioRecorder::Environment env;
        env.preferences = &prefs;
        env.recordingsFolder = dir.filePath(QStringLiteral("Recordings"));
        env.makeMicrophone = [] { return std::make_unique<platform::FakeMicrophoneInput>(); };
        env.microphoneAccess = [] { return true; };
        env.clock = [] { return 0.0; };
        env.automaticTimers = false;
        AudioRecorder recorder(env);
        // start() is a coroutine; waitFor() runs an event loop until it finishes, so the state
        // read next is the final one.
        QCoro::waitFor(recorder.start());
        QCOMPARE(recorder.state(), AudioRecorder::State::Error);
        QCOMPARE(recorder.errorMessage(), missingText);
        // A folder that was never created also lists as empty, so this holds either way.
        QVERIFY(QDir(env.recordingsFolder).entryList(QDir::Files).isEmpty());
    }

    void missingTempoModuleFailsClearly()
    {
        QCOMPARE(platform::TempoLibrary::searchPaths(),
            QStringList {m_empty.filePath(QStringLiteral("absent/quillet_tempo.so"))});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no tempo module; looked for .*absent")));
        QString error;
        QVERIFY(!platform::TempoLibrary::module(&error));
        QCOMPARE(error, tempoMissingText);
        // Asked again, it answers the same without looking again.
        error.clear();
        // The text was emptied just before, so this second call has to fill it in again.
        QVERIFY(!platform::TempoLibrary::module(&error));
        QCOMPARE(error, tempoMissingText);
    }

    void searchOrderWithoutOverride_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("built");
        // The last value is the path of the module from this build, compiled in as a string
        // literal by a macro.
        QTest::newRow("media") << QByteArray("QUILLET_MEDIA_MODULE") << QStringLiteral("quillet_media.so")
                               << QStringLiteral(REAL_MEDIA_MODULE);
        QTest::newRow("tempo") << QByteArray("QUILLET_TEMPO_MODULE") << QStringLiteral("quillet_tempo.so")
                               << QStringLiteral(REAL_TEMPO_MODULE);
    }
    // Takes the override away for a moment and checks the default order: beside the program, then
    // the installed library folder, then the build's own module.
    void searchOrderWithoutOverride()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, fileName);
        QFETCH(QString, built);
        const QByteArray saved = qgetenv(variable.constData());
        qunsetenv(variable.constData());
        const QStringList paths
            = variable == "QUILLET_MEDIA_MODULE" ? MediaLibrary::searchPaths() : platform::TempoLibrary::searchPaths();
        // Put back before any comparison, because a failing QCOMPARE returns at once and would
        // leave later tests without the override.
        qputenv(variable.constData(), saved);
        const QString appDir = QCoreApplication::applicationDirPath();
        QStringList expected {appDir + QLatin1Char('/') + fileName,
            QDir::cleanPath(appDir + QStringLiteral("/../lib/quillet/") + fileName), built};
        // The built module may already lie in one of the first two places. A program in /b/bin
        // with its module built there would list /b/bin/quillet_media.so twice; only the first
        // entry stays.
        expected.removeDuplicates();
        QCOMPARE(paths, expected);
    }

    void loadFrom_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("error");
        // "text" is a marker and not a path; loadFrom() swaps it for a file it writes itself.
        QTest::newRow("not a library") << QStringLiteral("text") << QStringLiteral("^couldn't load the media module")
                                       << missingText;
        QTest::newRow("no entry point") << QStringLiteral(FAKE_MEDIA_NO_ENTRY)
                                        << QStringLiteral("is not a media module") << missingText;
        // The fake module reports apiVersion + 1 and returns null. The version must therefore be
        // judged before the pointer, or the user would read the text for a missing module.
        QTest::newRow("newer interface") << QStringLiteral(FAKE_MEDIA_NEWER_VERSION)
                                         << QStringLiteral("has interface version %1 but this build needs %2")
                                                .arg(platform::MediaModule::apiVersion + 1)
                                                .arg(platform::MediaModule::apiVersion)
                                         << mismatchText;
    }

    // The real module stands last in the list, so the test fails if a bad candidate is passed over
    // in favour of the next one.
    void loadFrom()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, warning);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // The file object ends with this block, which closes the file and writes out its text
        // before the loader opens it.
        if (candidate == QLatin1String("text")) {
            candidate = dir.filePath(QStringLiteral("quillet_media.so"));
            QFile f(candidate);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an ELF file\n");
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QString message;
        // A candidate that doesn't exist is skipped; the first that exists decides.
        QVERIFY(!MediaLibrary::loadFrom(
            {dir.filePath(QStringLiteral("none.so")), candidate, QStringLiteral(REAL_MEDIA_MODULE)}, &message));
        QCOMPARE(message, error);
    }

    void loadsTheBuiltModule()
    {
        QTemporaryDir dir;
        QString message;
        const platform::MediaModule *media = MediaLibrary::loadFrom(
            {dir.filePath(QStringLiteral("none.so")), QStringLiteral(REAL_MEDIA_MODULE)}, &message);
        QVERIFY2(media, qPrintable(message));
        // A rate of 0 must be refused with a null result; the next line shows that the same call
        // works with a real rate.
        QVERIFY(!media->createSampleRateConverter(0, 2, 44100));
        QVERIFY(media->createSampleRateConverter(48000, 2, 44100));
        // A name the demuxer could read as a protocol stays a local file name.
        QCOMPARE(media->probeDurationSeconds(QStringLiteral("concat:/dev/null")), 0.0);
    }

    void loadsTheTempoModuleAndRefusesOthers()
    {
        QTemporaryDir dir;
        QString message;
        // The media module has no tempo entry point: not a tempo module.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a tempo module")));
        // This library loads without trouble, so the refusal comes from the missing entry point
        // and not from a failed load.
        QVERIFY(!platform::TempoLibrary::loadFrom({QStringLiteral(REAL_MEDIA_MODULE)}, &message));
        QCOMPARE(message, tempoMissingText);

        message.clear();
        const platform::TempoModule *tempo = platform::TempoLibrary::loadFrom(
            {dir.filePath(QStringLiteral("none.so")), QStringLiteral(REAL_TEMPO_MODULE)}, &message);
        QVERIFY2(tempo, qPrintable(message));
        QVERIFY(!tempo->createStretcher(0, 1.5, &message));
        auto stretcher = tempo->createStretcher(44100, 2.0, &message);
        QVERIFY2(stretcher, qPrintable(message));
        // One second of a constant level at 44100 samples per second.
        const std::vector<float> second(44100, 0.25f);
        std::vector<float> out;
        // A negative result means an error. The amount isn't checked here, since the total is only
        // settled once finish() has added the rest.
        QVERIFY(stretcher->process(second.data(), int(second.size()), out, &message) >= 0);
        QVERIFY(stretcher->finish(out, &message) >= 0);
        // Double speed halves the length: 44100 / 2.0 = 22050, and 21051 to 23049 samples pass.
        // The cast to int matters, as an unsigned size below 22050 would wrap round to a huge
        // number.
        QVERIFY2(std::abs(int(out.size()) - 22050) < 1000, qPrintable(QString::number(out.size())));
        // Finished, it takes nothing more and says so.
        QCOMPARE(stretcher->process(second.data(), 10, out, &message), -1);
        QVERIFY(!message.isEmpty());
    }
};

// Creates a QCoreApplication without needing a display; applicationDirPath() above depends on it.
QTEST_GUILESS_MAIN(MediaModuleTest)
#include "tst_media_module.moc"
