/*
 * Drives a TranscriptSectionModel through a real APIClient against a fake service and checks what
 * it shows, searches, edits, renames and highlights. Each test starts with a new service, network
 * manager, client and model, built in that order, and with the four-segment sample transcript
 * already set. A typical test scripts the service's replies first, then calls the model, waits for
 * a signal or polls, and compares the model's state with the requests the service recorded.
 * Searches over long transcripts also depend on the shared recordBuilder() pool, so those tests
 * hold or drain it to settle when a fold lands.
 */
#include "content/TranscriptSectionModel.h"

#include "service/APIClient.h"
#include "service/AnswerDecoding.h"
#include "FakeService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// The end is fixed at four seconds after the start, and tests rely on it: the segment at 12.5 is
// expected to go out as 12.5 to 16.5 when it is highlighted.
Segment segment(const QString &id, double start, const QString &text, std::optional<QString> speaker = std::nullopt)
{
    Segment s;
    s.id = id;
    s.startTime = start;
    s.endTime = start + 4;
    s.text = text;
    s.speakerLabel = std::move(speaker);
    return s;
}

// Without a name, displayName stays unset rather than empty. The sample needs such a speaker to
// show that an unnamed entry still decides the name for its label.
Speaker speaker(const QString &id, const QString &label, std::optional<QString> name = std::nullopt)
{
    Speaker s;
    s.id = id;
    s.label = label;
    s.displayName = std::move(name);
    return s;
}

// The irregularities matter to the tests: s3 has no speaker label, SPEAKER_2 has a label but no
// speaker entry, and SPEAKER_1 has two entries, the first unnamed. "Budget" appears in small
// letters in s2 and in capitals in s3. No full text is set, so the preview has to come from the
// segments.
TranscriptResponse sampleTranscript()
{
    TranscriptResponse t;
    t.recordingId = QStringLiteral("rec-1");
    t.status = QStringLiteral("ready");
    t.segments = {segment("s1", 0, "Hello everyone, welcome", QStringLiteral("SPEAKER_0")),
        segment("s2", 12.5, "Let's review the budget", QStringLiteral("SPEAKER_1")),
        segment("s3", 30, "The BUDGET looks fine"), segment("s4", 41, "Thanks Alice", QStringLiteral("SPEAKER_2"))};
    t.speakers = {speaker("sp0", "SPEAKER_0", QStringLiteral("Alice")), speaker("sp1", "SPEAKER_1"),
        speaker("sp1b", "SPEAKER_1", QStringLiteral("Bob"))};
    return t;
}

// The start time is what ties a highlight to a row, so a test picks it to equal a segment's start
// or to miss it. The body says rec-1 even when it is served for another recording, so the tests
// that switch recordings tell the answers apart by highlight id.
QJsonObject highlightJson(const QString &id, double start, const QString &text = QStringLiteral("marked"))
{
    return {{"id", id}, {"recording_id", "rec-1"}, {"user_id", "u1"}, {"start_time", start}, {"end_time", start + 4},
        {"text", text}, {"created_at", "2026-01-01T10:00:00Z"}};
}

// Keeps the order of the list, so comparing two results checks the order of the rows as well as
// which rows are there.
QStringList ids(const QList<Segment> &segments)
{
    QStringList out;
    for (const Segment &s : segments)
        out << s.id;
    return out;
}

QStringList ids(const QList<TranscriptHighlight> &highlights)
{
    QStringList out;
    for (const TranscriptHighlight &h : highlights)
        out << h.id;
    return out;
}

} // namespace

class TestTranscriptSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> fake;
    // The client gets this manager as a raw pointer, and the model gets the client the same way,
    // so each must outlive its user. Members are destroyed in reverse order of declaration, which
    // keeps to that even without cleanup().
    std::unique_ptr<QNetworkAccessManager> nam;
    std::unique_ptr<APIClient> api;
    std::unique_ptr<TranscriptSectionModel> model;

    // Lists the recorded requests as method and path, in the order the service holds them. Saves
    // sent together may arrive in either order, so a test that sends several at once sorts the
    // list before comparing.
    QStringList calls() const
    {
        QStringList out;
        for (const Request &r : fake->requests())
            out << QString::fromLatin1(r.method + ' ' + r.apiPath());
        return out;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no query,
    // edit or highlight carries over. Highlights are deliberately not loaded here: tests compare
    // whole request lists and wait for counts such as waitForRequests(1), and an extra request
    // would upset both.
    void init()
    {
        fake = std::make_unique<FakeService>();
        QVERIFY(fake->start());
        nam = std::make_unique<QNetworkAccessManager>();
        api = std::make_unique<APIClient>(fake->baseUrl(), QStringLiteral("tok"), nam.get());
        model = std::make_unique<TranscriptSectionModel>(api.get());
        model->setRecordingId(QStringLiteral("rec-1"));
        model->setTranscript(sampleTranscript());
    }
    // Users go before what they use: the model before its client, the client before its network
    // manager, and the service last. A test may already have reset the model itself; resetting an
    // empty pointer does nothing.
    void cleanup()
    {
        model.reset();
        api.reset();
        nam.reset();
        fake.reset();
    }

    void searchFiltersTranscriptTextOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty") << "" << QStringList {"s1", "s2", "s3", "s4"} << "";
        // Spaces are trimmed away for matching, so all four rows stay, but the query itself is not
        // empty and the count is still shown. Only the truly empty query of the row above leaves
        // the count blank.
        QTest::newRow("spaces only") << "   " << QStringList {"s1", "s2", "s3", "s4"} << "4 matches";
        QTest::newRow("any case, trimmed") << " budget\n" << QStringList {"s2", "s3"} << "2 matches";
        QTest::newRow("one") << "welcome" << QStringList {"s1"} << "1 match";
        // Bob is the display name of a SPEAKER_1 entry, and 0:12 in the next row is the start of
        // s2, 12.5 s, written as a clock time. Both could be on screen beside a segment, yet
        // neither is part of its text, so neither may match.
        QTest::newRow("speaker name alone") << "Bob" << QStringList {} << "0 matches";
        QTest::newRow("time text") << "0:12" << QStringList {} << "0 matches";
    }
    void searchFiltersTranscriptTextOnly()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QString, count);
        model->setSearchText(query);
        // Compared without waiting: with a transcript this short, rows and count must have
        // followed the query by the time setSearchText() returns.
        QCOMPARE(ids(model->filteredSegments()), expected);
        QCOMPARE(model->matchCountText(), count);
    }

    // Letters past ASCII match in any case as a case-blind comparison of the
    // texts would: accents, a final sigma, letters outside the basic plane.
    void searchMatchesAnyCaseBeyondAscii_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("accented capitals") << QStringLiteral("ÉTÉ");
        QTest::newRow("accented small") << QStringLiteral("été");
        QTest::newRow("final sigma") << QStringLiteral("ΣΊΣΥΦΟΣ");
        // The Kelvin sign folds to an ordinary k, so it has to find "Kilo and k" although the two
        // share no character code.
        QTest::newRow("kelvin sign") << QStringLiteral("\u212A");
        // This is the small form of the capital U+10400 in segment u4. Each takes two UTF-16
        // units, so a fold that works unit by unit would miss the pair.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U00010428");
        QTest::newRow("sharp s") << QStringLiteral("STRASSE");
    }
    // The expected ids are worked out with Qt's own case-insensitive contains() instead of being
    // written down, so the model's search is held to exactly that behaviour, including where it
    // finds nothing.
    void searchMatchesAnyCaseBeyondAscii()
    {
        QFETCH(QString, query);
        TranscriptResponse t = sampleTranscript();
        t.segments = {segment("u1", 0, QStringLiteral("Un été chaud")), segment("u2", 4, QStringLiteral("σίσυφος")),
            segment("u3", 8, QStringLiteral("Kilo and k")), segment("u4", 12, QStringLiteral("\U00010400 deseret")),
            segment("u5", 16, QStringLiteral("Straße")), segment("u6", 20, QStringLiteral("plain"))};
        model->setTranscript(t);
        model->setSearchText(query);
        QStringList expected;
        for (const Segment &s : std::as_const(t.segments)) {
            if (s.text.contains(query, Qt::CaseInsensitive))
                expected << s.id;
        }
        // An empty expectation would let a search that finds nothing pass, so it is allowed for
        // one query alone: the comparison goes letter by letter and does not take ß for two
        // letters s.
        QVERIFY(!expected.isEmpty() || query == u"STRASSE");
        QCOMPARE(ids(model->filteredSegments()), expected);
    }

    // A search over a decoded transcript finds what a case-blind comparison
    // of the texts finds: in a short one, folded as it is shown, and in a
    // long one, folded on a worker, both before and after that fold lands.
    void decodedTranscriptSearchesCaseBlind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii capitals") << QStringLiteral("The BUDGET for Q3");
        QTest::newRow("ascii small") << QStringLiteral("plain words, 42");
        QTest::newRow("empty") << QString();
        QTest::newRow("accents") << QStringLiteral("Un ÉTÉ chaud");
        // The ASCII capitals come after a letter past ASCII, so a fold that stopped lowering
        // letters at the first accent would leave ABC as it is and fail here.
        QTest::newRow("capitals after an accent") << QStringLiteral("é then ABC");
        QTest::newRow("final sigma") << QStringLiteral("ΣΊΣΥΦΟΣ");
        QTest::newRow("kelvin sign") << QStringLiteral("\u212A and K");
        QTest::newRow("outside the basic plane") << QStringLiteral("\U00010400 Deseret");
        QTest::newRow("sharp s") << QStringLiteral("Straße");
    }
    void decodedTranscriptSearchesCaseBlind()
    {
        QFETCH(QString, text);
        // The fold must equal toCaseFolded() exactly, whichever way it gets there. The rest of the
        // test then checks the search built on top of it.
        QCOMPARE(foldedForSearch(text), text.toCaseFolded());
        // The three rounds are a transcript of two segments, a long one searched while its fold is
        // still held back, and a long one searched after the fold has landed. All must end with
        // the same rows.
        enum class Shown { shortOne, longAtOnce, longFolded };
        for (const Shown shown : {Shown::shortOne, Shown::longAtOnce, Shown::longFolded}) {
            TranscriptResponse written = sampleTranscript();
            written.segments = {segment("d1", 0, text), segment("d2", 4, QStringLiteral("Other words"))};
            // The filler brings the total to 602 segments. It has to stay above the length at
            // which the model hands the fold to a worker, or the two long rounds would test the
            // same thing as the short one.
            if (shown != Shown::shortOne) {
                for (int i = 0; i < 600; ++i)
                    written.segments.append(
                        segment("f" + QString::number(i), 10 + i, QStringLiteral("Filler %1").arg(i)));
            }
            // Clears the query left by the previous round. With a search still open, a long new
            // transcript would not show until its fold landed, and the check for unchanged rows
            // below counts on seeing all of the new ones.
            model->setSearchText({});
            // Before the fold lands, the worker is held: the first key leaves
            // the rows as they are rather than folding the texts itself, and
            // they follow the search once the fold is done.
            QSemaphore release;
            // True only in the round that searches ahead of the fold, and only until its first
            // query has been checked.
            bool held = shown == Shown::longAtOnce;
            if (held) {
                QSemaphore started;
                // Occupies the worker so that the fold has to queue behind this task. The
                // ten-second limit lets the worker go on by itself if the test never gets to
                // release it.
                recordBuilder()->start([&] {
                    started.release();
                    release.tryAcquire(1, 10'000);
                });
                // Waits until the task is really running; setting the transcript before that could
                // let the fold through ahead of it.
                QVERIFY(started.tryAcquire(1, 10'000));
            }
            // Goes out to JSON and back so that the model gets a transcript made by the decoder,
            // not one put together by hand as in the other tests.
            model->setTranscript(json::decode<TranscriptResponse>(written.toJson()));
            if (shown == Shown::longFolded) {
                // Waiting for the pool ends when the worker is done but handles no events in this
                // thread. The short wait after it runs the event loop, so that the finished fold
                // can reach the model.
                recordBuilder()->waitForDone();
                QTest::qWait(20);
            }
            // "WORDS" matches the second segment in any round. The last query starts in the middle
            // of the text: "The BUDGET for Q3" has 17 characters, so it is cut at 8 and gives "ET
            // for Q3".
            const QStringList queries {"WORDS", text, text.toUpper(), text.toLower(), text.mid(text.size() / 2)};
            for (const QString &query : queries) {
                model->setSearchText(query);
                QStringList expected;
                for (const Segment &s : std::as_const(written.segments)) {
                    // Trimmed because the model trims its query. It matters here: "Un ÉTÉ chaud"
                    // has 12 characters, and its second half is " chaud" with a space in front.
                    if (s.text.contains(query.trimmed(), Qt::CaseInsensitive))
                        expected << s.id;
                }
                // Runs for the first query of the held round alone. All 602 rows must still be
                // there although the query matches fewer; then the worker is let go, and the
                // comparison below polls until the rows have caught up.
                if (std::exchange(held, false)) {
                    QCOMPARE(model->filteredSegments().size(), written.segments.size());
                    release.release();
                }
                QTRY_COMPARE(ids(model->filteredSegments()), expected);
            }
        }
    }

    // A reload that replaces a long transcript while a search is open has
    // the new one folded on a worker, not here: until that fold lands the
    // search goes on over the transcript shown. A fold that lands after a
    // later reload is dropped; only the newest transcript is shown.
    void reloadWithSearchOpenFoldsOnAWorker()
    {
        // 800 segments, "Filler i" each but "Budget talk i" where i % every == 0.
        const auto longTranscript = [](const QString &prefix, int every) {
            // Starts from the sample to keep its recording id, status and speakers, and replaces
            // just the segments. The prefix goes into the ids, so rows from two transcripts cannot
            // be mistaken for each other.
            TranscriptResponse t = sampleTranscript();
            t.segments.clear();
            for (int i = 0; i < 800; ++i) {
                t.segments.append(segment(prefix + QString::number(i), i,
                    i % every == 0 ? QStringLiteral("Budget talk %1").arg(i) : QStringLiteral("Filler %1").arg(i)));
            }
            return t;
        };
        const auto matchesOf = [](const TranscriptResponse &t) {
            QStringList out;
            for (const Segment &s : t.segments) {
                if (s.text.contains(u"budget", Qt::CaseInsensitive))
                    out << s.id;
            }
            return out;
        };
        // The steps of 100, 50 and 25 give the three transcripts 800 / 100 = 8, 16 and 32 matches,
        // so both the ids and the final count tell which one is on view.
        const TranscriptResponse shown = longTranscript(QStringLiteral("a"), 100);
        model->setTranscript(shown);
        // The first transcript's fold has to be finished before the worker is held below;
        // otherwise there would be no search result to keep showing.
        recordBuilder()->waitForDone();
        QTest::qWait(20);
        model->toggleSearch();
        model->setSearchText(QStringLiteral("BUDGET"));
        QCOMPARE(ids(model->filteredSegments()), matchesOf(shown));

        // The worker is held: a fold made here would show at once.
        QSemaphore started, release;
        recordBuilder()->start([&] {
            started.release();
            release.tryAcquire(1, 10'000);
        });
        QVERIFY(started.tryAcquire(1, 10'000));
        // A failed check returns from the test at once. The guard then frees the worker, which
        // would otherwise sit out its ten seconds.
        auto freeTheWorker = qScopeGuard([&] { release.release(); });
        // Notes the rows at each filterChanged. Polling could miss a stale transcript that is
        // shown for a moment and then replaced; this list cannot, provided the change is
        // signalled.
        QStringList everShown;
        connect(model.get(), &TranscriptSectionModel::filterChanged, this,
            [&] { everShown << ids(model->filteredSegments()).join(u','); });
        const TranscriptResponse stale = longTranscript(QStringLiteral("b"), 50);
        model->setTranscript(stale);
        QCOMPARE(ids(model->filteredSegments()), matchesOf(shown));
        // The list and the row model are read separately, so both must still stand on the old
        // transcript.
        QCOMPARE(model->segments()->rowCount(), matchesOf(shown).size());
        const TranscriptResponse newest = longTranscript(QStringLiteral("c"), 25);
        model->setTranscript(newest);
        QCOMPARE(ids(model->filteredSegments()), matchesOf(shown));

        // The release now happens by hand on the next line, so the guard must not add a second
        // one.
        freeTheWorker.dismiss();
        release.release();
        QTRY_COMPARE(ids(model->filteredSegments()), matchesOf(newest));
        // The newest rows may already be showing while other work is still to come. Draining the
        // pool and running the event loop once more proves that nothing arriving later replaces
        // them.
        recordBuilder()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(ids(model->filteredSegments()), matchesOf(newest));
        QVERIFY(!everShown.contains(matchesOf(stale).join(u',')));
        QCOMPARE(model->matchCountText(), QStringLiteral("32 matches"));
    }

    // Each step moves only the rows that leave or join: the rows that stay
    // keep their model indices, and the model stays consistent throughout.
    void segmentRowsFollowTheQueryInPlace_data()
    {
        QTest::addColumn<QStringList>("queries");
        // The id of a row that must keep its persistent index from the first step that shows it to
        // the last, or empty where no row is followed.
        QTest::addColumn<QString>("kept");
        QTest::newRow("narrow, widen, clear") << QStringList {"budget", "the", ""} << "s2";
        // "zebra" removes all the rows and "e" brings back all four, so the model passes through
        // empty.
        QTest::newRow("to nothing and back") << QStringList {"zebra", "e"} << "";
        QTest::newRow("disjoint") << QStringList {"welcome", "Alice", "budget"} << "";
        // All four segments contain an l, while "budget" leaves s2 and s3. One row goes at the top
        // and one at the bottom, and s3 moves from row 2 to row 1 with its index following.
        QTest::newRow("gaps at both ends") << QStringList {"l", "budget"} << "s3";
    }
    void segmentRowsFollowTheQueryInPlace()
    {
        QFETCH(QStringList, queries);
        QFETCH(QString, kept);
        TranscriptSegmentsModel *rows = model->segments();
        // Checks the model's consistency at each change signal and fails the test if, say, a row
        // count does not agree with the rows announced.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QPersistentModelIndex keptIndex;
        for (const QString &query : std::as_const(queries)) {
            model->setSearchText(query);
            QStringList shown;
            for (int row = 0; row < rows->rowCount(); ++row)
                shown << rows->index(row).data(TranscriptSegmentsModel::SegmentIdRole).toString();
            // What a search from scratch over the whole transcript would show.
            QStringList matching;
            for (const Segment &segment : model->transcript().segments) {
                if (segment.text.contains(query.trimmed(), Qt::CaseInsensitive))
                    matching << segment.id;
            }
            QCOMPARE(shown, matching);
            // Takes the index once, when the row first shows. Taking it again on later steps would
            // hide a row that had been removed and put back.
            if (!keptIndex.isValid() && !kept.isEmpty() && shown.contains(kept))
                keptIndex = rows->index(int(shown.indexOf(kept)));
        }
        // A reset would give the right rows too but throw away the view's indices, so the rows
        // being right is not enough. A persistent index turns invalid when its row is removed, so
        // the checks below fail if the row left even for one step.
        QCOMPARE(resets.size(), 0);
        if (!kept.isEmpty()) {
            QVERIFY(keptIndex.isValid());
            QCOMPARE(keptIndex.data(TranscriptSegmentsModel::SegmentIdRole).toString(), kept);
        }
    }

    // A view names the rows it holds as a query is about to change them:
    // those change run by run and keep their indices; the rows before and
    // after them change in one removal and one insertion each, however many
    // runs leave. Unnamed, every row changes run by run.
    void heldRowsStayInPlaceTheRestChangesWholesale_data()
    {
        QTest::addColumn<int>("keptFirst");
        QTest::addColumn<int>("keptLast"); // -2: the view names none
        QTest::addColumn<int>("maxSignals");
        // Rows 400 to 420 are 21 rows. The parts before and after them may each take one removal
        // and one insertion, which makes 4, and each held row may add one of either kind: 4 + 2 *
        // 21 = 46. Held from the start, as in the next row, there is no part before them, so 2 + 2
        // * 16 = 34.
        QTest::newRow("rows held in the middle") << 400 << 420 << 4 + 2 * 21;
        QTest::newRow("rows held at the start") << 0 << 15 << 2 + 2 * 16;
        QTest::newRow("no rows held") << 0 << -1 << 2;
        // The limit is loose because rows go run by run: 400 runs of two leave, which takes about
        // 400 removals, far more than the other cases allow.
        QTest::newRow("unnamed") << -2 << -2 << 1000;
    }
    void heldRowsStayInPlaceTheRestChangesWholesale()
    {
        QFETCH(int, keptFirst);
        QFETCH(int, keptLast);
        QFETCH(int, maxSignals);
        // Every third segment says "budget"; the query "budget" leaves runs of two.
        TranscriptResponse transcript = sampleTranscript();
        transcript.segments.clear();
        for (int i = 0; i < 1200; ++i) {
            transcript.segments.append(segment(QStringLiteral("s%1").arg(i), i * 5.0,
                i % 3 == 0 ? QStringLiteral("the budget %1").arg(i) : QStringLiteral("other words %1").arg(i)));
        }
        model->setTranscript(transcript);
        TranscriptSegmentsModel *rows = model->segments();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Unnamed, every row is held.
        const int heldFirst = keptLast == -2 ? 0 : keptFirst;
        // For "no rows held" this is -1 while the first is 0, so the loop below adds nothing. The
        // -2 case covers rows 0 to 1199.
        const int heldLast = keptLast == -2 ? rows->rowCount() - 1 : keptLast;
        QList<QPersistentModelIndex> held;
        for (int row = heldFirst; row <= heldLast; ++row)
            held.append(rows->index(row));
        // The rows to keep are named from inside the signal, just before the change, so the
        // numbers refer to the rows as they stand before the query takes effect.
        QObject::connect(model.get(), &TranscriptSectionModel::filterAboutToChange, model.get(), [&] {
            if (keptLast != -2)
                model->keepRowsInPlace(keptFirst, keptLast);
        });
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);

        model->setSearchText(QStringLiteral("budget"));
        // A third of 1200 segments matches, hence 400. The comparison polls because a transcript
        // this long is folded on a worker, and the rows may not follow the query until that is
        // done.
        QTRY_COMPARE(rows->rowCount(), 400);
        QCOMPARE(resets.size(), 0);
        for (int row = 0; row < rows->rowCount(); ++row)
            QCOMPARE(rows->index(row).data(TranscriptSegmentsModel::SegmentIdRole).toString(),
                QStringLiteral("s%1").arg(row * 3));
        // Counts signals rather than rows: one removal of many rows is cheap for a view, hundreds
        // of small ones are not. The actual number is printed on failure.
        QVERIFY2(removed.size() + inserted.size() <= maxSignals,
            qPrintable(QString::number(removed.size() + inserted.size())));
        // A held row that still matches is the same row, where the segment now is.
        for (const QPersistentModelIndex &index : std::as_const(held)) {
            // The position in the list, found from the element's address, plus the first held row
            // gives the old row, which is also the segment's number. Segment 402 divides by 3 and
            // must now be at row 134; segment 400 does not, so its index must be invalid. The loop
            // has to go by reference, since a copy's address would mean nothing.
            const int segment = int(&index - held.constData()) + heldFirst;
            if (segment % 3 == 0)
                QCOMPARE(index.row(), segment / 3);
            else
                QVERIFY(!index.isValid());
        }

        // Back to everything: the held rows (now the matches) stay again.
        model->setSearchText(QString());
        QCOMPARE(rows->rowCount(), 1200);
        // A sample is enough here. 97 is not a multiple of 3, so the rows looked at include both
        // segments that had stayed and segments that came back.
        for (int row = 0; row < rows->rowCount(); row += 97)
            QCOMPARE(rows->index(row).data(TranscriptSegmentsModel::SegmentIdRole).toString(),
                QStringLiteral("s%1").arg(row));
    }

    // An edit, a name or a highlight changes rows in place, with the roles it touches.
    void rowChangesStayInPlace()
    {
        TranscriptSegmentsModel *rows = model->segments();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s3"), QStringLiteral("Edited"));
        // The spy was set before edit mode was switched on, so a count of one also means that
        // switching it on announced no changed rows.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 2);
        // Naming the one role lets a view refresh the text and leave the rest of the row alone. An
        // empty list would mean that anything may have changed.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int> {TranscriptSegmentsModel::ShownTextRole});
        QCOMPARE(rows->index(2).data(TranscriptSegmentsModel::ShownTextRole).toString(), QStringLiteral("Edited"));

        fake->answer(
            "POST", QStringLiteral("/recordings/rec-1/highlights"), Reply::json(201, highlightJson("h9", 12.5)));
        model->addHighlightLater(QStringLiteral("s2"));
        // Polled because the mark appears after the service has answered. The reply starts at
        // 12.5, exactly where s2 starts, and that is what marks row 1.
        QTRY_VERIFY(rows->index(1).data(TranscriptSegmentsModel::HighlightedRole).toBool());
        QVERIFY(!rows->index(0).data(TranscriptSegmentsModel::HighlightedRole).toBool());
        QCOMPARE(changes.last().at(2).value<QList<int>>(), QList<int> {TranscriptSegmentsModel::HighlightedRole});
        QCOMPARE(resets.size(), 0);
    }

    void searchIgnoresEditedTextAndClosingClearsIt()
    {
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("budget talk"));
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("something else"));
        model->toggleSearch();
        model->setSearchText(QStringLiteral("budget"));
        // The edits point the other way on purpose: s1 gained the word and is not found, s2 lost
        // it and still is. Matching goes by the transcript, while segmentText() shows the edit.
        QCOMPARE(ids(model->filteredSegments()), (QStringList {"s2", "s3"}));
        QCOMPARE(model->segmentText(QStringLiteral("s2")), QStringLiteral("something else"));
        model->toggleSearch();
        QVERIFY(!model->searchActive());
        QCOMPARE(model->searchText(), QString());
        QCOMPARE(model->filteredSegments().size(), 4);
    }

    void previewPrefersTheFullText()
    {
        // Without a full text, the segments' texts are joined in order with single spaces, and
        // speakers are left out.
        QCOMPARE(model->previewText(),
            QStringLiteral("Hello everyone, welcome Let's review the budget The BUDGET "
                           "looks fine Thanks Alice"));
        TranscriptResponse t;
        t.fullText = QStringLiteral("Whole text.");
        t.segments = sampleTranscript().segments;
        model->setTranscript(t);
        QCOMPARE(model->previewText(), QStringLiteral("Whole text."));
        // A transcript with neither full text nor segments gives an empty preview, not the one
        // shown before.
        model->setTranscript({});
        QCOMPARE(model->previewText(), QString());
    }

    // The preview is the service's text, edits made here or not: its full
    // text when it sent one, else each segment's own text.
    void previewIsTheServicesText_data()
    {
        QTest::addColumn<QString>("fullText");
        QTest::addColumn<QString>("preview");
        QTest::newRow("full text") << QStringLiteral("Whole text.") << QStringLiteral("Whole text.");
        QTest::newRow("segments") << QString()
                                  << QStringLiteral("Hello everyone, welcome Let's review the budget The BUDGET "
                                                    "looks fine Thanks Alice");
    }
    void previewIsTheServicesText()
    {
        QFETCH(QString, fullText);
        QFETCH(QString, preview);
        TranscriptResponse t;
        t.fullText = fullText;
        t.segments = sampleTranscript().segments;
        model->setTranscript(t);
        // This edit is made outside edit mode and the next one inside it, so the preview is shown
        // to ignore both.
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("Let's review the costs"));
        QCOMPARE(model->previewText(), preview);
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("Hi all"));
        QCOMPARE(model->previewText(), preview);
        QCOMPARE(model->segmentText(QStringLiteral("s1")), QStringLiteral("Hi all"));
    }

    void speakerNamesResolveInOrder()
    {
        QCOMPARE(model->displayName(std::nullopt), std::nullopt);
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_0")), QStringLiteral("Alice"));
        // The first speaker with the label wins, even without a display name.
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_1")), QStringLiteral("SPEAKER_1"));
        // The sample has no speaker entry for this label, so the label itself serves as the name.
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_2")), QStringLiteral("SPEAKER_2"));
    }

    // No label is the accent; a label keeps one of the three colours wherever
    // it is drawn, and speakers are spread over all three (the odds of sixty
    // labels missing one are about 1 in 10^10).
    void speakerColoursAreStableAndSpread()
    {
        QCOMPARE(model->speakerColorRole(QVariant()), QStringLiteral("accent"));
        const QStringList roles {QStringLiteral("accent"), QStringLiteral("success"), QStringLiteral("warning")};
        QSet<QString> seen;
        for (int i = 0; i < 60; ++i) {
            const QString label = QStringLiteral("SPEAKER_%1").arg(i);
            const QString role = model->speakerColorRole(label);
            QVERIFY2(roles.contains(role), qPrintable(role));
            // The same label asked for again, as a QVariant and as a QString, must give the same
            // colour: the choice may depend on the label's text but not on how or when it is
            // asked.
            QCOMPARE(model->speakerColorRole(QVariant(label)), role);
            QCOMPARE(model->speakerColorRole(QString(label)), role);
            seen.insert(role);
        }
        QCOMPARE(seen.size(), 3);
    }

    // Four edits cover the cases: s1 is changed and accepted, s2 is changed and refused, s3 is
    // typed just as it already was, and "gone" belongs to no segment. Two requests go out, and the
    // one refusal gives "1 edit" in the message.
    void doneSendsOnlyChangedKnownSegmentsAndReportsFailures()
    {
        fake->answer("PATCH", "/recordings/:id/segments/s1",
            Reply::json(200, QJsonObject {{"id", "s1"}, {"start_time", 0}, {"end_time", 4}, {"text", "Hi all"}}));
        fake->answer("PATCH", "/recordings/:id/segments/s2", Reply::error(500, "boom"));
        model->toggleEditMode();
        QVERIFY(model->editMode());
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("Hi all"));
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("Review it"));
        model->setEditedText(QStringLiteral("s3"), QStringLiteral("The BUDGET looks fine"));
        model->setEditedText(QStringLiteral("gone"), QStringLiteral("orphan"));

        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->toggleEditMode();
        QVERIFY(!model->editMode());
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save 1 edit."));
        QStringList sent = calls();
        // The two saves may reach the service in either order, so they are sorted before
        // comparing.
        sent.sort();
        QCOMPARE(sent, (QStringList {"PATCH /recordings/rec-1/segments/s1", "PATCH /recordings/rec-1/segments/s2"}));
        for (const Request &r : fake->requests())
            QVERIFY(r.json().toObject().contains(QStringLiteral("text")));
        // The failed row keeps what was typed, back in edit mode for another try.
        QVERIFY(model->editMode());
        QCOMPARE(model->segmentText(QStringLiteral("s1")), QStringLiteral("Hi all"));
        QCOMPARE(model->segmentText(QStringLiteral("s2")), QStringLiteral("Review it"));
        // Texts that were not sent stay in the editing map as well, so coming back to edit mode
        // takes away nothing that was typed.
        QVERIFY(model->editingText().contains(QStringLiteral("s3")));
        QVERIFY(model->editingText().contains(QStringLiteral("gone")));
    }

    // A failed save loses nothing typed: the texts wait in edit mode with the
    // message, and the next "Done" sends them again.
    void failedSavesKeepTheTextsForAnotherTry()
    {
        fake->answer("PATCH", "/recordings/:id/segments/:seg", Reply::drop());
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("a"));
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("b"));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->toggleEditMode();
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save 2 edits."));
        QVERIFY(model->editMode());
        QCOMPARE(model->segmentText(QStringLiteral("s1")), QStringLiteral("a"));
        QCOMPARE(model->segmentText(QStringLiteral("s2")), QStringLiteral("b"));
        QVERIFY(model->previewText().startsWith(QStringLiteral("Hello everyone, welcome Let's review")));
        // Typed on while the message shows: the newer text is the one sent.
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("bb"));
        // Typing does not take the message away; it stays until the next save begins.
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save 2 edits."));

        // Replaces the failing answer for the same route. Both saves get this one body, which
        // names s1 and the text "a", yet s2 must still show "bb" at the end, so what was typed may
        // not be overwritten by it.
        fake->answer("PATCH", "/recordings/:id/segments/:seg",
            Reply::json(200, QJsonObject {{"id", "s1"}, {"start_time", 0}, {"end_time", 4}, {"text", "a"}}));
        // The failed saves are already on record, so the second try is counted from here and its
        // bodies are read from here on.
        const qsizetype before = fake->requestCount();
        model->toggleEditMode();
        QVERIFY(!model->editMode());
        // The message goes as soon as the new save starts, before any answer has come.
        QCOMPARE(model->editSaveError(), QString());
        QVERIFY(fake->waitForRequests(before + 2));
        QStringList bodies;
        for (const Request &r : fake->requests().mid(before))
            bodies << r.json().toObject().value(QStringLiteral("text")).toString();
        bodies.sort();
        QCOMPARE(bodies, (QStringList {"a", "bb"}));
        // Gives both answers time to come in. The checks are then repeated, because a failure
        // would show only now, by reopening edit mode.
        QTest::qWait(50);
        QVERIFY(!model->editMode());
        QCOMPARE(model->editSaveError(), QString());
        QCOMPARE(model->segmentText(QStringLiteral("s2")), QStringLiteral("bb"));
    }

    // A save that fails while a later one runs (Done, Edit, Done) leaves edit
    // mode to the later one.
    void onlyTheLatestSaveReopensEditMode()
    {
        // The reply is held until the gate object is deleted, which lets the test choose the
        // moment of failure. The holder is the gate's parent and frees it if the test ends early.
        QObject holder;
        auto *gate = new QObject(&holder);
        fake->answer("PATCH", "/recordings/:id/segments/s1", Reply::error(500, "boom").heldUntil(gate));
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("a"));
        model->toggleEditMode(); // the first save, failing late
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("Hello everyone, welcome"));
        model->toggleEditMode(); // the second, with nothing to send
        // The first save's request must have reached the service before the gate goes, so that its
        // failure really comes after the second save.
        QVERIFY(fake->waitForRequests(1));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        delete gate;
        QVERIFY(error.wait(5000));
        // The late failure is still reported. What it may not do is switch edit mode back on,
        // since the user has pressed Done again in the meantime.
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save 1 edit."));
        QVERIFY(!model->editMode());
    }

    void anEmptySaveSendsNothingAndClearsTheLine()
    {
        fake->answer("PATCH", "/recordings/:id/segments/:seg", Reply::drop());
        model->toggleEditMode();
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("a"));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->toggleEditMode();
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save 1 edit."));

        // Typed back to the transcript's text: nothing to send.
        model->setEditedText(QStringLiteral("s1"), QStringLiteral("Hello everyone, welcome"));
        // The failed save is already counted, so any increase after this point would be a request
        // that should not have been sent.
        const qsizetype before = fake->requestCount();
        model->toggleEditMode();
        // Having nothing to send still counts as a finished save, so the old message is cleared at
        // once.
        QCOMPARE(model->editSaveError(), QString());
        QTest::qWait(50);
        QCOMPARE(fake->requestCount(), before);
        QVERIFY(!model->editMode());
    }

    void renameShowsAtOnceAndSendsTheTrimmedName()
    {
        fake->answer("PATCH", "/recordings/:id/speakers/:sp",
            Reply::json(200, QJsonObject {{"id", "sp1"}, {"label", "SPEAKER_1"}, {"display_name", "Carol"}}));
        model->beginRename(QStringLiteral("sp1"));
        // This speaker has no display name, so the field opens empty instead of offering the label
        // as text to edit.
        QCOMPARE(model->renameText(), QString());
        model->setRenameText(QStringLiteral("  Carol \n"));
        model->saveRenameLater();
        // Checked before waiting for the request: the new name shows without the service's answer,
        // already trimmed.
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_1")), QStringLiteral("Carol"));
        QVERIFY(!model->qmlRenamingSpeaker().isValid());
        QVERIFY(fake->waitForRequests(1));
        QCOMPARE(fake->lastRequest().apiPath(), QByteArray("/recordings/rec-1/speakers/sp1"));
        QCOMPARE(fake->lastRequest().json().toObject(), (QJsonObject {{"display_name", "Carol"}}));
        // Reopening fills the field with the name shown.
        model->beginRename(QStringLiteral("sp1b"));
        // Speaker sp1b is called Bob in the transcript but shares the label SPEAKER_1 with sp1.
        // The new name holds for the label, so it is what the field shows here too.
        QCOMPARE(model->renameText(), QStringLiteral("Carol"));
    }

    void blankNameResetsToTheLabelWithAnEmptyBody()
    {
        fake->answer("PATCH", "/recordings/:id/speakers/:sp",
            Reply::json(200, QJsonObject {{"id", "sp0"}, {"label", "SPEAKER_0"}}));
        model->beginRename(QStringLiteral("sp0"));
        QCOMPARE(model->renameText(), QStringLiteral("Alice"));
        model->setRenameText(QStringLiteral(" \t "));
        model->saveRenameLater();
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_0")), QStringLiteral("SPEAKER_0"));
        QVERIFY(fake->waitForRequests(1));
        // The name is left out of the body altogether, not sent as an empty string; that is how a
        // reset differs from a rename.
        QCOMPARE(fake->lastRequest().json().toObject(), QJsonObject());
    }

    void refusedRenameRestoresThePreviousName()
    {
        fake->answer("PATCH", "/recordings/:id/speakers/:sp", Reply::error(403, "no"));
        model->beginRename(QStringLiteral("sp0"));
        model->setRenameText(QStringLiteral("Zed"));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->saveRenameLater();
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_0")), QStringLiteral("Zed"));
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't rename that speaker."));
        QCOMPARE(model->displayName(QStringLiteral("SPEAKER_0")), QStringLiteral("Alice"));
        // The temporary name is removed, not replaced by an override saying Alice, so the name
        // comes from the transcript again.
        QVERIFY(model->qmlNameOverrides().isEmpty());
        model->beginRename(QStringLiteral("sp0"));
        model->cancelRename();
        QVERIFY(!model->qmlRenamingSpeaker().isValid());
    }

    void highlightsLoadSortStablyAndMarkExactStarts()
    {
        fake->answer("GET", "/recordings/:id/highlights",
            Reply::json(200,
                QJsonArray {highlightJson("h30", 30), highlightJson("h10", 12.5), highlightJson("h43", 43),
                    highlightJson("h12b", 12.5)}));
        QSignalSpy changed(model.get(), &TranscriptSectionModel::highlightsChanged);
        model->loadHighlightsLater();
        QVERIFY(changed.wait(5000));
        // This list keeps the order the service sent. The sorted one goes by start time, and h10
        // stays ahead of h12b because both start at 12.5 and h10 came first.
        QCOMPARE(ids(model->highlights()), (QStringList {"h30", "h10", "h43", "h12b"}));
        QCOMPARE(ids(model->sortedHighlights()), (QStringList {"h10", "h12b", "h30", "h43"}));
        // The rows drawn as highlighted: those where a highlight starts. The
        // one at 43 s lies inside the row from 41 s to 45 s and marks none.
        TranscriptSegmentsModel *rows = model->segments();
        QStringList marked;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            if (index.data(TranscriptSegmentsModel::HighlightedRole).toBool())
                marked << index.data(TranscriptSegmentsModel::SegmentIdRole).toString();
        }
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(marked, (QStringList {"s2", "s3"}));
    }

    void failedLoadEmptiesTheListSilently()
    {
        // The status is 200 but the body cannot be parsed, so the load fails in decoding and not
        // by an error status.
        fake->answer("GET", "/recordings/:id/highlights", Reply::raw(200, "{not json", "application/json"));
        QSignalSpy changed(model.get(), &TranscriptSectionModel::highlightsChanged);
        model->loadHighlightsLater();
        // The list was empty before as well, so this signal is what tells that the load has ended.
        QVERIFY(changed.wait(5000));
        QVERIFY(model->highlights().isEmpty());
        QCOMPARE(model->editSaveError(), QString());
    }

    // A card made before it knows its recording asks for nothing until it is
    // given one, then loads that recording's highlights, and each recording
    // it is given after; an answer for a recording it has left is dropped.
    void highlightsFollowTheRecordingId()
    {
        fake->answer("GET", "/recordings/rec-1/highlights", Reply::json(200, QJsonArray {highlightJson("h1", 12.5)}));
        fake->answer("GET", "/recordings/rec-2/highlights",
            Reply::json(200, QJsonArray {highlightJson("h2", 30)}).after(std::chrono::milliseconds(300)));
        fake->answer("GET", "/recordings/rec-3/highlights", Reply::json(200, QJsonArray {highlightJson("h3", 0)}));
        // A separate model is needed because the one from init() already has its recording id.
        TranscriptSectionModel card(api.get());
        card.setTranscript(sampleTranscript());
        // Asked without a recording id, this sends nothing but is remembered: setting rec-1 below
        // is enough to start the load.
        card.loadHighlightsLater();
        card.setRecordingId(QStringLiteral("rec-1"));
        QTRY_COMPARE(ids(card.highlights()), QStringList {"h1"});
        QVERIFY(card.isHighlighted(12.5));

        card.setRecordingId(QStringLiteral("rec-2"));
        QVERIFY2(card.highlights().isEmpty(), "another recording's highlights stay on view");
        card.setRecordingId(QStringLiteral("rec-3"));
        QTRY_COMPARE(ids(card.highlights()), QStringList {"h3"});
        QVERIFY(fake->waitForRequests(3));
        QTest::qWait(500); // rec-2's late answer arrives, and changes nothing
        QCOMPARE(ids(card.highlights()), QStringList {"h3"});
        // Exactly one request for each recording, in the order they were set. A request made
        // before the id was known would show up here as an extra entry.
        QCOMPARE(calls(),
            (QStringList {"GET /recordings/rec-1/highlights", "GET /recordings/rec-2/highlights",
                "GET /recordings/rec-3/highlights"}));
    }

    void addSendsTheTranscriptTextAndAppends()
    {
        fake->answer("POST", "/recordings/:id/highlights", Reply::json(201, highlightJson("new", 12.5)));
        model->setEditedText(QStringLiteral("s2"), QStringLiteral("edited words"));
        QSignalSpy changed(model.get(), &TranscriptSectionModel::highlightsChanged);
        model->addHighlightLater(QStringLiteral("s2"));
        QVERIFY(changed.wait(5000));
        // The service gets the transcript's own words although the row shows an edit. The end is
        // the segment's, 12.5 + 4 = 16.5.
        QCOMPARE(fake->lastRequest().json().toObject(),
            (QJsonObject {{"start_time", 12.5}, {"end_time", 16.5}, {"text", "Let's review the budget"}}));
        QCOMPARE(ids(model->highlights()), QStringList {"new"});
        QVERIFY(model->isHighlighted(12.5));
    }

    // A segment is found by its id in the transcript shown now, after one
    // shown before was searched by id; of a repeated id, the row's own (by
    // its start time), else the first.
    void segmentsAreFoundInTheTranscriptShownNow()
    {
        // Each add gets this same reply, so it says nothing about which segment was found; the
        // body of the request does.
        fake->answer("POST", "/recordings/:id/highlights", Reply::json(201, highlightJson("new", 12.5)));
        QSignalSpy changed(model.get(), &TranscriptSectionModel::highlightsChanged);
        model->addHighlightLater(QStringLiteral("s2"));
        QVERIFY(changed.wait(5000));
        TranscriptResponse t = sampleTranscript();
        t.segments = {segment("n1", 40, "New words"), segment("s2", 50, "Moved here"), segment("s2", 70, "A repeat")};
        model->setTranscript(t);
        model->addHighlightLater(QStringLiteral("s2"));
        QVERIFY(changed.wait(5000));
        // Had the segment been looked up in the earlier transcript, this would be 12.5 with the
        // old words. Of the two segments called s2, the one at 50 comes first and is taken.
        QCOMPARE(fake->lastRequest().json().toObject(),
            (QJsonObject {{"start_time", 50}, {"end_time", 54}, {"text", "Moved here"}}));
        model->addHighlightLater(QStringLiteral("n1"));
        QVERIFY(changed.wait(5000));
        QCOMPARE(fake->lastRequest().json().toObject(),
            (QJsonObject {{"start_time", 40}, {"end_time", 44}, {"text", "New words"}}));
        // A row of a repeated id acts on its own segment, found by its start.
        model->addHighlightLater(QStringLiteral("s2"), 70);
        QVERIFY(changed.wait(5000));
        QCOMPARE(fake->lastRequest().json().toObject(),
            (QJsonObject {{"start_time", 70}, {"end_time", 74}, {"text", "A repeat"}}));
    }

    void removeTakesOneMatchPerClickAndReportsFailures()
    {
        fake->answer("GET", "/recordings/:id/highlights",
            Reply::json(200, QJsonArray {highlightJson("a", 12.5), highlightJson("b", 12.5)}));
        QSignalSpy changed(model.get(), &TranscriptSectionModel::highlightsChanged);
        model->loadHighlightsLater();
        QVERIFY(changed.wait(5000));

        fake->answerOnce("DELETE", "/recordings/:id/highlights/:h", Reply::empty());
        model->removeHighlightLater(QStringLiteral("s2"));
        QVERIFY(changed.wait(5000));
        // Both highlights start where s2 does, and one click removes the first of them. The row
        // stays marked because b still starts there.
        QCOMPARE(fake->lastRequest().apiPath(), QByteArray("/recordings/rec-1/highlights/a"));
        QCOMPARE(ids(model->highlights()), QStringList {"b"});
        QVERIFY(model->isHighlighted(12.5));

        fake->answerOnce("DELETE", "/recordings/:id/highlights/:h", Reply::error(500, "x"));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->removeHighlightLater(QStringLiteral("s2"));
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't remove that highlight. Try again."));
        // The refused highlight must still be in the list, so that the row can be clicked again.
        QCOMPARE(ids(model->highlights()), QStringList {"b"});

        // No highlight at that start: no request at all.
        const qsizetype before = fake->requestCount();
        model->removeHighlightLater(QStringLiteral("s1"));
        QTest::qWait(50);
        QCOMPARE(fake->requestCount(), before);
    }

    void failedAddKeepsTheListAndSaysSo()
    {
        // The one-time answer on the next line goes to the first add; the second add then gets
        // this standing one.
        fake->answer("POST", "/recordings/:id/highlights", Reply::stall());
        fake->answerOnce("POST", "/recordings/:id/highlights", Reply::error(422, "bad"));
        QSignalSpy error(model.get(), &TranscriptSectionModel::editSaveErrorChanged);
        model->addHighlightLater(QStringLiteral("s1"));
        QVERIFY(error.wait(5000));
        QCOMPARE(model->editSaveError(), QStringLiteral("Couldn't save that highlight. Try again."));
        QVERIFY(model->highlights().isEmpty());
        // A request still running when the card goes away changes nothing.
        model->addHighlightLater(QStringLiteral("s1"));
        QVERIFY(fake->waitForRequests(2));
        // Destroys the model while its request is still running, which must not crash. cleanup()
        // then resets an already empty pointer.
        model.reset();
    }
};

// Runs the tests with a QCoreApplication and no display: the network, the signals and the models
// need an event loop but no window.
QTEST_GUILESS_MAIN(TestTranscriptSection)
#include "tst_transcriptsection.moc"
