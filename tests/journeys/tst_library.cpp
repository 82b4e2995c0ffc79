// Journeys through the library and a recording's page.
#include "Journey.h"
#include "StatusBody.h"
#include "TestTime.h"
#include "live/LocalRecordingBackup.h"
#include "recorder/PendingUpload.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QUuid>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

qsizetype indexOfTitle(QList<QJsonObject> &recordings, const QString &title)
{
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        if (recordings.at(i).value(u"title"_s).toString() == title)
            return i;
    }
    return -1;
}

} // namespace

class LibraryJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openARecording();
    void statusesKeepRefreshingAfterAFailedRefresh();
    void aFolderWhoseRecordingsStartOnALaterPage();
    void failureGoesWhenTheServerIsBack();
    void renamingFarDownKeepsThePlace();
    void aRowsMenuByKeyboardMovesItToAFolder();
    void aRecoveredBackupShowsInTheList();
    void keptRecordingsAtLaunchReloadTheListOnce();
    void everyVisitStartsAFreshLibrary();
};

void LibraryJourneys::openARecording()
{
    Journey j;
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitForText(u"AI Summary"_s, 10000));
    // The transcript stands below the summary cards.
    // A sanitized build makes the transcript several times slower: the wheel
    // turns for as much longer before it shows.
    QVERIFY(j.scrollUntilShown(
        j.textItem(u"AI Summary"_s), [&] { return j.textItem(u"Thanks everyone for joining"_s, true); }, within(60)));
}

// The list asks again for the status of a recording being processed, less
// often while nothing moves on (up to a minute apart); one refresh that fails
// does not end that: the card still reaches "Ready", and the failure goes with
// the next refresh that succeeds.
void LibraryJourneys::statusesKeepRefreshingAfterAFailedRefresh()
{
    Journey j;
    j.launch();
    const QString atlas = u"Project Atlas kickoff"_s;
    QVERIFY2(
        j.waitFor([&] { return j.cardStatus(atlas) == u"Summarizing"_s; }, 10000), qPrintable(j.cardStatus(atlas)));

    QList<QJsonObject> &recordings = j.demo.recordings();
    const qsizetype at = indexOfTitle(recordings, atlas);
    QVERIFY(at >= 0);
    const QString statusPath = u"/recordings/%1/status"_s.arg(recordings.at(at).value(u"id"_s).toString());
    const qsizetype polls = j.received("GET", statusPath).size();
    j.fake.answerOnce("GET", statusPath, Reply::error(503, u"The service is busy."_s));
    QVERIFY2(j.waitForText(u"The service is busy."_s, 70000), "no refresh failed");
    QVERIFY(j.received("GET", statusPath).size() > polls);

    // The service finishes the summary.
    recordings[at].insert(u"status"_s, u"ready"_s);
    recordings[at].insert(u"transcript_status"_s, u"done"_s);
    recordings[at].insert(u"summary_status"_s, u"done"_s);
    j.demo.makeContent(recordings.at(at).value(u"id"_s).toString());

    QVERIFY2(j.waitFor([&] { return j.cardStatus(atlas) == u"Ready"_s; }, 70000),
        qPrintable(u"the card still says \"%1\""_s.arg(j.cardStatus(atlas))));
    QVERIFY(j.waitForNoText(u"The service is busy."_s, 6000));
}

// A folder whose recordings all lie past the first page the service sends is
// not shown as empty: the list pages on until it finds them.
void LibraryJourneys::aFolderWhoseRecordingsStartOnALaterPage()
{
    Journey j;
    QList<QJsonObject> &recordings = j.demo.recordings();
    const qsizetype ready = indexOfTitle(recordings, u"Weekly product sync"_s);
    QVERIFY(ready >= 0);
    const QJsonObject like = recordings.at(ready);
    j.demo.folders().append(QJsonObject {{u"id"_s, u"folder-archive"_s}, {u"name"_s, u"Archive"_s}});
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-20);
    // 250 recordings in all, newest first; from the 150th on they are archived.
    for (qsizetype n = recordings.size() + 1; n <= 250; ++n) {
        QJsonObject r = like;
        const bool archived = n >= 150;
        r.insert(u"id"_s, u"rec-old-%1"_s.arg(n));
        r.insert(u"title"_s, (archived ? u"Archived call %1"_s : u"Older recording %1"_s).arg(n));
        const QString created = oldest.addSecs(-3600 * n).toString(Qt::ISODate);
        r.insert(u"created_at"_s, created);
        r.insert(u"updated_at"_s, created);
        r.remove(u"shared_org_id"_s);
        if (archived)
            r.insert(u"folder_id"_s, u"folder-archive"_s);
        else
            r.remove(u"folder_id"_s);
        recordings.append(r);
    }
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));

    // The folder's chip may lie past the strip's edge: the wheel brings it in.
    QQuickItem *strip = j.named(u"folderStrip"_s);
    QVERIFY(strip);
    const auto shownChip = [&]() -> QQuickItem * {
        QQuickItem *chip = j.textItem(u"Archive"_s);
        return chip && Journey::onScreen(chip) ? chip : nullptr;
    };
    QVERIFY(j.scrollUntilShown(strip, shownChip, 20));
    j.click(shownChip());
    QVERIFY2(j.waitFor([&] { return j.libraryCard(u"Archived call 150"_s) != nullptr; }, 15000),
        j.textItem(u"No recordings yet"_s) ? "the folder shows as empty" : "the folder's first recording never showed");
    QVERIFY(!j.textItem(u"No recordings yet"_s));
    QVERIFY(!j.libraryCard(u"Weekly product sync"_s));

    // Its last recording, on the third page, is reached by scrolling.
    QVERIFY(j.scrollUntilShown(
        j.named(u"recordingList"_s), [&] { return j.libraryCard(u"Archived call 250"_s); }, 300));
}

// The library's load fails while the server cannot be reached; when it can
// again, the list comes and the failure goes, without "Try again" pressed.
void LibraryJourneys::failureGoesWhenTheServerIsBack()
{
    bool reachable = false;
    Journey j;
    j.fake.route("GET", u"/recordings"_s, [&](const Request &) {
        if (!reachable)
            return Reply::drop();
        QJsonArray items;
        for (const QJsonObject &r : j.demo.recordings())
            items.append(r);
        return Reply::json(200, QJsonObject {{u"items"_s, items}, {u"total"_s, items.size()}});
    });
    j.launch();
    QVERIFY(j.waitForText(u"Couldn't reach the server"_s, 15000, true));
    QVERIFY(j.waitForText(u"Try again"_s));

    reachable = true;
    QVERIFY2(j.waitFor([&] { return j.libraryCard(u"Weekly product sync"_s) != nullptr; }, 30000),
        "the list never came back");
    QVERIFY(j.waitForNoText(u"Couldn't reach the server"_s, 6000, true));
    QVERIFY(!j.textItem(u"Try again"_s));
}

// A reader far down a long library renames a recording from its menu: the
// card takes its new title where it stood, and the list stays there with its
// later pages (the reload cut it back to its first hundred rows, at the top).
void LibraryJourneys::renamingFarDownKeepsThePlace()
{
    Journey j;
    QList<QJsonObject> &recordings = j.demo.recordings();
    const qsizetype ready = indexOfTitle(recordings, u"Weekly product sync"_s);
    QVERIFY(ready >= 0);
    const QJsonObject like = recordings.at(ready);
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-20);
    // 250 recordings in all, newest first.
    for (qsizetype n = recordings.size() + 1; n <= 250; ++n) {
        QJsonObject r = like;
        r.insert(u"id"_s, u"rec-old-%1"_s.arg(n));
        r.insert(u"title"_s, u"Older recording %1"_s.arg(n));
        const QString created = oldest.addSecs(-3600 * n).toString(Qt::ISODate);
        r.insert(u"created_at"_s, created);
        r.insert(u"updated_at"_s, created);
        r.remove(u"shared_org_id"_s);
        r.remove(u"folder_id"_s);
        recordings.append(r);
    }
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));

    // Down to the third page.
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(j.scrollUntilShown(
        list, [&] { return j.libraryCard(u"Older recording 230"_s); }, 400));
    QQuickItem *card = j.libraryCard(u"Older recording 230"_s);
    const qreal top = Journey::sceneRect(card).top();
    j.rightClick(card);
    j.clickText(u"Rename"_s);
    QVERIFY(j.waitFor([&] {
        QQuickItem *field = j.named(u"renameField"_s);
        return field && field->hasActiveFocus();
    }));
    // The field holds the old title, chosen: typing replaces it.
    QPointer<QQuickItem> field = j.named(u"renameField"_s);
    j.type(u"Budget review, renamed"_s);
    QVERIFY2(j.waitFor([&] { return field && field->property("text").toString() == u"Budget review, renamed"_s; }),
        qPrintable(u"the field holds \"%1\""_s.arg(field ? field->property("text").toString() : QString())));
    j.key(Qt::Key_Return);
    // Each step waited for on its own: what the service received, then what the list draws.
    QVERIFY2(j.waitFor([&] { return !j.received("PATCH", u"/recordings/rec-old-230"_s).isEmpty(); }, 10000),
        "the rename was never sent");
    QCOMPARE(j.received("PATCH", u"/recordings/rec-old-230"_s).constFirst().json().toObject().value(u"title"_s),
        QJsonValue(u"Budget review, renamed"_s));
    QVERIFY2(j.waitFor([&] { return j.libraryCard(u"Budget review, renamed"_s) != nullptr; }, 10000),
        j.libraryCard(u"Weekly product sync"_s) ? "the list went back to its top" : "the new title never showed");
    QCOMPARE(j.received("PATCH", u"/recordings/rec-old-230"_s).size(), 1);
    QQuickItem *renamed = j.libraryCard(u"Budget review, renamed"_s);
    QVERIFY(Journey::comesToRest(renamed));
    QVERIFY2(qAbs(Journey::sceneRect(renamed).top() - top) < 1,
        qPrintable(u"the card moved from %1 to %2"_s.arg(top).arg(Journey::sceneRect(renamed).top())));
    QVERIFY(!j.libraryCard(u"Older recording 230"_s));
    // The rows below are still there: the list goes on to the last one.
    QVERIFY(j.scrollUntilShown(
        list, [&] { return j.libraryCard(u"Older recording 250"_s); }, 100));
}

// A row's menu opens from the keyboard (the menu key, Shift+F10) below the
// current row, and its entries work by the arrows and Return: moving a
// recording to a folder needs no mouse.
void LibraryJourneys::aRowsMenuByKeyboardMovesItToAFolder()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitFor([&] { return j.libraryCard(u"Weekly product sync"_s) != nullptr; }, 10000));
    QQuickItem *list = j.tabTo(u"recordingList"_s);
    QVERIFY2(list, "the list never took the keyboard");
    QQuickItem *row = nullptr;
    QVERIFY(j.waitFor([&] {
        row = list->property("currentItem").value<QQuickItem *>();
        return row != nullptr;
    }));
    const QString id = row->property("recordingId").toString();
    QVERIFY(!id.isEmpty());

    j.key(Qt::Key_Menu);
    QVERIFY2(j.waitForText(u"Copy Public Link"_s), "the menu key opened no menu");
    QVERIFY(Journey::sceneRect(j.textItem(u"Rename"_s)).top() >= Journey::sceneRect(row).bottom() - 1);
    j.key(Qt::Key_Escape);
    QVERIFY(j.waitForNoText(u"Copy Public Link"_s));

    j.key(Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY2(j.waitForText(u"Move to Folder"_s), "Shift+F10 opened no menu");
    j.key(Qt::Key_Down); // Rename
    j.key(Qt::Key_Down); // Move to Folder
    j.key(Qt::Key_Right);
    QVERIFY2(j.waitForText(u"No folder"_s), "the folders never showed");
    QVERIFY(j.waitForText(u"Personal"_s));
    j.key(Qt::Key_Down); // Work
    j.key(Qt::Key_Down); // Personal
    j.key(Qt::Key_Return);
    QVERIFY2(
        j.waitFor([&] { return !j.received("PATCH", u"/recordings/"_s + id).isEmpty(); }, 10000), "no move was sent");
    QCOMPARE(j.received("PATCH", u"/recordings/"_s + id).constFirst().json().toObject().value(u"folder_id"_s),
        QJsonValue(u"folder-personal"_s));
    QVERIFY(j.waitForText(u"Moved to Personal"_s, 10000));
}

// A live recording's backup that an earlier run left, recovered from the
// banner: its recording is made as it is recovered, and the list shows it
// at once, not at the next launch.
void LibraryJourneys::aRecoveredBackupShowsInTheList()
{
    Journey j;
    quillet::LiveRecordingBackupManifest backup;
    backup.id = QUuid::createUuid();
    backup.title = u"Kept standup"_s;
    backup.useCaseType = u"meeting"_s;
    backup.createdAt = quillet::LiveRecordingBackupManifest::referenceSeconds(QDateTime::currentDateTimeUtc());
    QVERIFY(QDir().mkpath(quillet::LocalRecordingBackup::directory()));
    QFile manifest(quillet::LocalRecordingBackup::manifestPath(backup.id));
    QVERIFY(manifest.open(QIODevice::WriteOnly) && manifest.write(backup.toJson()) > 0);
    manifest.close();
    QFile audio(quillet::LocalRecordingBackup::pcmPath(backup.id));
    QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(2 * 32000, '\2')) == 2 * 32000);
    audio.close();

    j.launch();
    QVERIFY(j.waitFor([&] { return j.libraryCard(u"Weekly product sync"_s) != nullptr; }, 10000));
    QVERIFY2(j.waitForText(u"Recover “Kept standup”?"_s, 15000), "the backup was not offered");
    QVERIFY(!j.libraryCard(u"Kept standup"_s));
    j.clickText(u"Recover"_s);
    QVERIFY2(
        j.waitFor([&] { return !j.received("POST", u"/recordings"_s).isEmpty(); }, 15000), "no recording was made");
    QVERIFY(j.waitForNoText(u"Recover “Kept standup”?"_s, 15000));
    QVERIFY2(j.waitFor([&] { return j.libraryCard(u"Kept standup"_s) != nullptr; }, 15000),
        "the recovered recording never showed in the list");
}

// Recordings an earlier run kept for upload all go up at launch; the library
// shows them all, having asked for its first page again once for the batch,
// not once for each recording.
void LibraryJourneys::keptRecordingsAtLaunchReloadTheListOnce()
{
    constexpr int kept = 50;
    Journey j;
    const quillet::PendingUploadStore store(quillet::PendingUploadStore::defaultDirectory());
    const QDateTime recorded = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int n = 1; n <= kept; ++n) {
        quillet::PendingUpload entry;
        entry.audioFilename = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".m4a"_s;
        entry.title = u"Kept %1"_s.arg(n);
        entry.useCaseRaw = u"general"_s;
        entry.durationSeconds = 3;
        entry.createdAt = recorded.addSecs(n);
        QFile audio(store.pathOf(entry.audioFilename));
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write(QByteArray(2000, 'a')) == 2000);
        audio.close();
        QVERIFY(store.save(entry));
    }
    const auto firstPages = [&] {
        qsizetype count = 0;
        for (const Request &r : j.received("GET", u"/recordings"_s))
            count += r.queryValue(u"offset"_s).value_or(u"0"_s) == u"0"_s;
        return count;
    };
    const auto processed = [&] {
        qsizetype count = 0;
        for (const Request &r : j.fake.requests())
            count += r.method == "POST" && r.segments.size() == 4 && r.segments.at(3) == u"process"_s;
        return count;
    };
    // The service holds every recording at transcribing: a status that
    // settles reloads the list as well, as often as the polls find one, and
    // a slow machine's polls find them apart.
    j.fake.answer("GET", u"/recordings/:id/status"_s,
        Reply::json(200, statusJson(u"transcribing"_s, {{u"transcript_status"_s, u"running"_s}})));
    j.launch();
    QVERIFY2(j.waitFor([&] { return processed() == kept; }, 60000), qPrintable(QString::number(processed())));
    QCOMPARE(j.received("POST", u"/recordings"_s).size(), kept);
    // The last to go up shows once the batch is done.
    QVERIFY(j.waitFor([&] { return j.libraryCard(u"Kept %1"_s.arg(kept)) != nullptr; }, 30000));
    // The list's first load, and one after the batch.
    QVERIFY2(firstPages() <= 2, qPrintable(QString::number(firstPages())));
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(j.scrollUntilShown(
        list, [&] { return j.libraryCard(u"Kept 1"_s); }, 200));
}

// Leaving the library for Live Transcription lets it go with its search
// text and rows: the next visit is a new library that loads afresh.
void LibraryJourneys::everyVisitStartsAFreshLibrary()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitFor([&] { return j.libraryCard(u"Weekly product sync"_s) != nullptr; }, 10000));
    QPointer<QQuickItem> field = j.named(u"searchField"_s);
    QVERIFY(field);
    j.click(field);
    j.type(u"sync"_s);
    QVERIFY(j.waitFor([&] { return field->property("text").toString() == u"sync"_s; }, 5000));

    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitFor([&] { return field.isNull(); }, 10000), "the library stayed behind the live screen");
    const qsizetype loads = j.received("GET", u"/recordings"_s).size();
    j.goTo(u"Library"_s);
    QVERIFY(j.waitFor(
        [&] {
            QQuickItem *shown = j.named(u"searchField"_s);
            return shown && shown->isVisible() && shown->property("text").toString().isEmpty();
        },
        10000));
    QVERIFY(j.waitFor([&] { return j.received("GET", u"/recordings"_s).size() > loads; }, 10000));
    QVERIFY(j.waitFor([&] { return j.libraryCard(u"Project Atlas kickoff"_s) != nullptr; }, 10000));
}

QUILLET_JOURNEY_MAIN(LibraryJourneys)
#include "tst_library.moc"
