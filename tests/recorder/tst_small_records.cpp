// The small records kept beside the user's audio (kept uploads, imports on
// the way) on a disk that takes half a second per write, removal or read: every
// step that writes them keeps the interface thread turning, and each record
// is on disk before the upload that relies on it, and gone or updated after.
#include "library/ImportJournal.h"
#include "library/LibraryScreen.h"
#include "platform/RecordFiles.h"
#include "RecorderTestSupport.h"
#include "StallWatch.h"
#include "TestTime.h"

#include "quilletkit/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// What the records on disk say: each kept upload with the recording it made
// and its failed tries, then each import's recording. Read here, not through
// the store, whose reads wait on the slow disk like the app's.
QStringList recordsOnDisk(const PendingUploadStore &uploads)
{
    QStringList out;
    const QDir folder(uploads.directory());
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto p = quilletkit::json::decodeBytes<PendingUpload>(file.readAll());
        out << QStringLiteral("upload %1 tries %2")
                   .arg(p.recordingID.value_or(QStringLiteral("-")))
                   .arg(p.attemptCount.value_or(0));
    }
    QStringList imports;
    for (const ImportJournal::Entry &e : ImportJournal().loadAll())
        imports
            << QStringLiteral("import %1%2").arg(e.recordingId, e.abandoned ? QStringLiteral(" abandoned") : QString());
    imports.sort();
    return out + imports;
}

} // namespace

class SmallRecordsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Import records of this process only.
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    }

    void recordsAreWrittenOffTheInterfaceThreadInOrder_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("atUpload"); // the records when the audio reached the service
        QTest::addColumn<QStringList>("after");
        const QString kept = QStringLiteral("upload r1 tries 0");
        QTest::newRow("a stopped recording goes up") << "stop" << QStringList {kept} << QStringList {};
        QTest::newRow("a kept recording goes up") << "retry" << QStringList {kept} << QStringList {};
        QTest::newRow("a kept recording fails again")
            << "retry, refused" << QStringList {kept} << QStringList {QStringLiteral("upload r1 tries 1")};
        QTest::newRow("a file is imported") << "import" << QStringList {QStringLiteral("import r1")} << QStringList {};
        QTest::newRow("an import cut off is finished at launch")
            << "resume import" << QStringList {QStringLiteral("import r1")} << QStringList {};
    }

    void recordsAreWrittenOffTheInterfaceThreadInOrder()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, atUpload);
        QFETCH(QStringList, after);
        ModelRig rig;
        QStringList seen {QStringLiteral("<the audio never went>")};
        const bool refused = step.endsWith(u"refused");
        rig.fake.route("POST", QStringLiteral("/recordings/:id/upload"), [&](const Request &) {
            seen = recordsOnDisk(rig.store());
            return refused ? Reply::error(500, "no") : Reply::json(200, recordingJson("r1"));
        });
        rig.fake.answer("GET", QStringLiteral("/recordings"),
            Reply::json(200, QJsonObject {{"items", QJsonArray {}}, {"total", 0}}));
        rig.fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, QJsonArray {}));
        rig.statuses({statusJson("ready")});
        LibraryScreen library;
        library.list()->setApi(&rig.state->api());
        const QString source = rig.dir.filePath(QStringLiteral("Interview.m4a"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("audio") == 5);
        }

        std::function<void()> run;
        if (step == u"stop") {
            rig.record();
            run = [&] { QCoro::waitFor(rig.model->stop()); };
        } else if (step.startsWith(u"retry")) {
            rig.keep(QStringLiteral("take.m4a"));
            run = [&] { QCoro::waitFor(rig.queue->retryAll()); };
        } else if (step == u"import") {
            run = [&] {
                library.importer()->importUrl(QUrl::fromLocalFile(source));
                QVERIFY(QTest::qWaitFor([&] { return !library.importer()->isImporting(); }, within(10000)));
            };
        } else {
            const QFileInfo file(source);
            ImportJournal::Entry entry {{}, QStringLiteral("r1"), source, 1.0, false, QStringLiteral("u1"), file.size(),
                file.lastModified().toMSecsSinceEpoch()};
            QVERIFY(ImportJournal().begin(entry));
            // The recording is still waiting for its audio.
            rig.statuses({statusJson("uploaded")});
            run = [&] {
                QCoro::waitFor(ImportJournal::resumeAll(ImportJournal(), rig.state->api(), QStringLiteral("u1")));
            };
        }

        platform::setRecordDiskDelay(500ms);
        auto restore = qScopeGuard([] { platform::setRecordDiskDelay(0ms); });
        const double stall = longestStallWhile(run);
        restore.dismiss();
        platform::setRecordDiskDelay(0ms);

        QCOMPARE(seen, atUpload);
        QCOMPARE(recordsOnDisk(rig.store()), after);
        QVERIFY2(stall < stallBudgetMs, qPrintable(QString::number(stall)));
    }
};

QTEST_MAIN(SmallRecordsTest)
#include "tst_small_records.moc"
