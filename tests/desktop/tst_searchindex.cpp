/*
 * Checks how recordings become search items, how an index holds them in memory and on disk, and
 * how the desktop's search reads them. Recordings are turned into items by makeItems(), handed to
 * a DesktopRecordingSearchIndex and kept in the store it owns, either in memory or backed by a
 * file; a DesktopSearchProvider searches such a store, called directly or over D-Bus. The
 * file-backed store reads and writes its file away from the calling thread, so a test flushes or
 * destroys one index before another reads the same file. Tests of speed and of stalls measure
 * elapsed time against an allowance, and two tests need a session bus.
 */
#include "service/RecordingRecords.h"
#include "library/DesktopRecordingSearchIndex.h"
#include "platform/DesktopSearchProvider.h"
#include "platform/SearchIndexStore.h"
#include "StallWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusMetaType>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include "TestTime.h"

using namespace quillet;

namespace {

// What the index file at `path` holds, as a new index reads it.
QList<SearchIndexItem> itemsOnDisk(const QString &path)
{
    // The file is read in the background, so flush() has to come before items(); without it the
    // list could still lack what the file holds.
    LocalSearchIndex index(path);
    index.flush();
    return index.items();
}

// Builds a recording from the fields the index uses. The defaults give the description the tests
// expect, "Meeting" followed by Mar 4, 2026, 3:05 PM, so a test names only what it varies.
Recording recording(const QString &id, const QString &title, const QString &useCase = u"meeting"_qs,
    const QString &createdAt = u"2026-03-04T15:05:00Z"_qs, std::optional<QString> description = std::nullopt)
{
    Recording r;
    r.id = id;
    r.title = title;
    r.useCaseType = useCase;
    r.createdAt = createdAt;
    r.description = std::move(description);
    return r;
}

} // namespace

class TestSearchIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected dates are written the US English way, with a narrow no-break space (U+202F)
    // before PM. Fixing the default locale keeps them from depending on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void workedExample()
    {
        // Title words follow the three fixed keywords. "Q3" is dropped for having only two
        // characters, while "kick-off" splits at the hyphen into "kick" and "off", both long
        // enough to stay.
        const auto item = DesktopRecordingSearchIndex::makeItem(recording(u"r1"_qs, u"Team sync Q3 kick-off"_qs));
        QCOMPARE(item.id, u"r1"_qs);
        QCOMPARE(item.title, u"Team sync Q3 kick-off"_qs);
        QCOMPARE(item.description, u"Meeting \u00b7 Mar 4, 2026, 3:05\u202fPM"_qs);
        QCOMPARE(item.keywords,
            (QStringList {
                u"Quillet"_qs, u"recording"_qs, u"Meeting"_qs, u"Team"_qs, u"sync"_qs, u"kick"_qs, u"off"_qs}));
    }

    // Without a usable description the text is the use case's label, a middle dot and the date.
    // White space alone counts as no description, an unknown use case falls back to "General", and
    // a date that does not parse leaves the label on its own with no dot.
    void description_data()
    {
        QTest::addColumn<QString>("useCase");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QVariant>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank description") << u"meeting"_qs << u"2026-03-04T15:05:00Z"_qs << QVariant(u" \n\t "_qs)
                                           << u"Meeting \u00b7 Mar 4, 2026, 3:05\u202fPM"_qs;
        QTest::newRow("description trimmed") << u"meeting"_qs << u"2026-03-04T15:05:00Z"_qs
                                             << QVariant(u"\n  Quarterly plan  "_qs) << u"Quarterly plan"_qs;
        QTest::newRow("unknown use case") << u"karaoke"_qs << u"2026-03-04T15:05:00Z"_qs << QVariant()
                                          << u"General \u00b7 Mar 4, 2026, 3:05\u202fPM"_qs;
        // Half a second before midnight on the last day of the year: the time is cut to the
        // minute, giving 11:59 PM, and not rounded up into the next day.
        QTest::newRow("voice idea") << u"voice_idea"_qs << u"2026-12-31T23:59:59.500Z"_qs << QVariant()
                                    << u"Voice Idea \u00b7 Dec 31, 2026, 11:59\u202fPM"_qs;
        QTest::newRow("date that does not parse")
            << u"doctor"_qs << u"yesterday"_qs << QVariant() << u"Doctor Visit"_qs;
    }

    void description()
    {
        QFETCH(QString, useCase);
        QFETCH(QString, createdAt);
        QFETCH(QVariant, description);
        QFETCH(QString, expected);
        // An invalid QVariant, the default one in the table, stands for a recording with no
        // description at all, which is a different input from one whose description is blank.
        const std::optional<QString> text
            = description.isValid() ? std::optional(description.toString()) : std::nullopt;
        QCOMPARE(DesktopRecordingSearchIndex::itemDescription(recording(u"r"_qs, u"T"_qs, useCase, createdAt, text)),
            expected);
    }

    // A title is cut into runs of letters and digits, and runs shorter than three characters are
    // dropped. In "plan_v2, #42!" the underscore separates too, so "plan" stays while "v2" and
    // "42" go.
    void titleKeywords_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("short words only") << u"Q3 at 1 on"_qs << QStringList {};
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("digits and punctuation")
            << u"2026 roadmap/plan_v2, #42!"_qs << QStringList {u"2026"_qs, u"roadmap"_qs, u"plan"_qs};
        // Words are neither lower-cased nor merged, even when they repeat one of the fixed
        // keywords.
        QTest::newRow("kept as written, repeats too")
            << u"Quillet quillet Meeting"_qs << QStringList {u"Quillet"_qs, u"quillet"_qs, u"Meeting"_qs};
        // Length is counted in characters as a reader sees them. The second word is three code
        // units, a, b and a combining accent, but only two characters, so it is dropped; the first
        // is five code units and three characters, so it stays.
        QTest::newRow("combining accents count once")
            << u"e\u0301te\u0301 ab\u0301"_qs << QStringList {u"e\u0301te\u0301"_qs};
        QTest::newRow("other scripts") << u"Встреча 会議です"_qs << QStringList {u"Встреча"_qs, u"会議です"_qs};
        QTest::newRow("emoji separates") << u"demo\U0001F680day"_qs << QStringList {u"demo"_qs, u"day"_qs};
    }

    void titleKeywords()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, words);
        // The fixed keywords come before the title's words; the third is the label of the default
        // use case.
        const QStringList fixed {u"Quillet"_qs, u"recording"_qs, u"Meeting"_qs};
        QCOMPARE(DesktopRecordingSearchIndex::itemKeywords(recording(u"r"_qs, title)), fixed + words);
    }

    void indexFileKeepsReplacesAndRemovesItems()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Quillet/search-index.json"_qs);
        {
            // The index lives in its own scope so that it is destroyed, and its changes are in the
            // file, before another index opens the same path.
            DesktopRecordingSearchIndex index(std::make_unique<LocalSearchIndex>(path));
            index.indexRecordings(DesktopRecordingSearchIndex::makeItems(
                {recording(u"r1"_qs, u"Team sync"_qs), recording(u"r10"_qs, u"Budget review"_qs)}));
            // Indexing r1 again replaces its item in place. The second recording is r10, whose
            // identifier begins with r1's, so a match on the beginning alone would touch the wrong
            // item here or in the removal below.
            index.indexRecordings(
                DesktopRecordingSearchIndex::makeItems({recording(u"r1"_qs, u"Team sync renamed"_qs)}));
        }
        LocalSearchIndex reopened(path);
        // Reading writes nothing: a write of what was read, landing late,
        // would put back items removed meanwhile by another index.
        reopened.flush();
        QCOMPARE(reopened.items().size(), 2);
        QCOMPARE(reopened.writes(), 0);
        const SearchIndexItem first = *reopened.item(u"recording/r1"_qs);
        QCOMPARE(first.title, u"Team sync renamed"_qs);
        QCOMPARE(first.domain, u"app.quillet.recording"_qs);
        QCOMPARE(first.keywords.last(), u"renamed"_qs);
        // Search ignores case and accepts part of a word: "rev" finds "review". The results come
        // in the order of the index.
        QCOMPARE(reopened.search({u"BUDGET"_qs, u"rev"_qs}), QStringList {u"recording/r10"_qs});
        QCOMPARE(reopened.search({u"meeting"_qs}), (QStringList {u"recording/r1"_qs, u"recording/r10"_qs}));

        {
            DesktopRecordingSearchIndex index(std::make_unique<LocalSearchIndex>(path));
            index.removeRecordings({u"r1"_qs});
        }
        QCOMPARE(itemsOnDisk(path).size(), 1);
        QCOMPARE(itemsOnDisk(path).constFirst().identifier, u"recording/r10"_qs);
    }

    // What the service lists is outside data: an entry is bounded whatever
    // it sends, an id that names nothing is not kept, and the index holds no
    // recording the account no longer lists.
    void entriesAreBoundedAndOnlyOfListedRecordings()
    {
        auto owned = std::make_unique<InMemorySearchIndex>();
        // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
        // reference stays good for as long as the index lives.
        const InMemorySearchIndex &store = *owned;
        DesktopRecordingSearchIndex index(std::move(owned));
        const QString huge(9 * 1024 * 1024, u'a');
        // The first entry has an oversized title, description and keyword list. Of the others, the
        // ids "..", the empty one and the one of 300 characters are dropped, while "../../auth/me"
        // is kept as it was sent.
        index.indexRecordings({{u"r1"_qs, huge, huge, QStringList(5000, u"word"_qs) << huge},
            {u"../../auth/me"_qs, u"Odd"_qs, {}, {}}, {u".."_qs, u"Dots"_qs, {}, {}}, {QString(), u"None"_qs, {}, {}},
            {QString(300, u'x'), u"Long id"_qs, {}, {}}, {u"r2"_qs, u"Kept"_qs, {}, {}},
            {u"gone"_qs, u"Deleted elsewhere"_qs, {}, {}}});

        QStringList identifiers;
        qsizetype largest = 0;
        for (const SearchIndexItem &item : store.items()) {
            identifiers << item.identifier;
            // Adds up the characters of all the texts in one item, so the limit below holds for
            // the entry as a whole and not for each field.
            largest = std::max(largest, item.title.size() + item.description.size() + item.keywords.join(u' ').size());
        }
        QCOMPARE(identifiers,
            (QStringList {
                u"recording/r1"_qs, u"recording/../../auth/me"_qs, u"recording/r2"_qs, u"recording/gone"_qs}));
        QVERIFY2(largest <= 16 * 1024, qPrintable(QString::number(largest)));
        QVERIFY(store.item(u"recording/r1"_qs)->title.startsWith(u"aaaa"_qs));

        // The list only says what may stay: "never indexed" adds nothing, and r1 still comes
        // before r2 because the index keeps its own order. An empty list clears the index.
        index.keepOnlyRecordings({u"r2"_qs, u"r1"_qs, u"never indexed"_qs});
        identifiers.clear();
        for (const SearchIndexItem &item : store.items())
            identifiers << item.identifier;
        QCOMPARE(identifiers, (QStringList {u"recording/r1"_qs, u"recording/r2"_qs}));
        index.keepOnlyRecordings({});
        QVERIFY(store.items().isEmpty());
    }

    // Ranges 0 to 19,999 and 10,000 to 29,999 overlap by half, so the merge must end with 30,000
    // items and not 40,000. Known items keep their places and new ones go to the end, which the
    // checks at position 10,000 and at the last position confirm.
    void largeMergesStayLinear()
    {
        // A library of 20,000 recordings merged over one of the same size, half
        // of them known: a linear search per item made this take minutes.
        auto items = [](int first, int count) {
            QList<SearchIndexItem> list;
            list.reserve(count);
            for (int i = first; i < first + count; ++i) {
                const QString n = QString::number(i);
                list.append({u"recording/r"_qs + n, u"app.quillet.recording"_qs, u"Title "_qs + n, {}, {}});
            }
            return list;
        };
        // Timed in memory: writing the file is linear and not what went wrong.
        InMemorySearchIndex memory;
        QVERIFY(memory.upsert(items(0, 20'000)));
        QElapsedTimer timer;
        timer.start();
        // Only this second merge is timed, as it is the one that meets items already held.
        QVERIFY(memory.upsert(items(10'000, 20'000)));
        const qint64 merged = timer.elapsed();
        QCOMPARE(memory.items().size(), 30'000);

        QTemporaryDir dir;
        LocalSearchIndex index(dir.filePath(u"search-index.json"_qs));
        QVERIFY(index.upsert(items(0, 20'000)));
        QVERIFY(index.upsert(items(10'000, 20'000)));
        QCOMPARE(index.items().size(), 30'000);
        QCOMPARE(index.items().at(10'000).identifier, u"recording/r10000"_qs);
        QCOMPARE(index.items().last().identifier, u"recording/r29999"_qs);
        QCOMPARE(index.item(u"recording/r29999"_qs)->title, u"Title 29999"_qs);
        // Generous for a loaded machine; the quadratic merge took seconds.
        QVERIFY2(merged < quillet::test::within(1500), qPrintable(u"merge took %1 ms"_qs.arg(merged)));

        QVERIFY(index.remove(QStringList {u"recording/r0"_qs, u"recording/r15000"_qs}));
        // An item that was removed and then added again counts as new: r15000 goes to the end and
        // does not return to its old place.
        QVERIFY(index.upsert(items(15'000, 1)));
        QCOMPARE(index.items().last().identifier, u"recording/r15000"_qs);
        QVERIFY(!index.item(u"recording/r0"_qs));
        index.flush();
        QCOMPARE(itemsOnDisk(index.path()), index.items());
    }

    // The shell narrows the results on every key typed. Over a library of
    // 10,000 recordings a look-up per result in the previous list took
    // about 10^8 comparisons: seconds on the interface thread per key.
    void subsearchOverALargeLibraryStaysLinear()
    {
        InMemorySearchIndex store;
        QList<SearchIndexItem> items;
        QStringList previous;
        // Identifiers of one length, as the service's are, differing late.
        const auto id = [](int i) { return u"recording/0f3c2a9e-5d41-4b7a-9c3e-%1"_qs.arg(i, 12, 10, QChar(u'0')); };
        for (int i = 0; i < 10'000; ++i) {
            items.append({id(i), u"app.quillet.recording"_qs, u"Title "_qs + QString::number(i), {}, {}});
            // Item 7 is left out, so a narrowed search must not bring it back. Prepending turns
            // the list round, which shows that the result's order comes from the index and not
            // from the previous list.
            if (i != 7)
                previous.prepend(id(i));
        }
        // An identifier the store does not hold, as when a recording is deleted between two key
        // presses, must simply drop out.
        previous << u"recording/gone"_qs;
        QVERIFY(store.upsert(items));
        DesktopSearchProvider provider(store);

        QElapsedTimer timer;
        timer.start();
        const QStringList narrowed = provider.GetSubsearchResultSet(previous, {u"title"_qs});
        const qint64 took = timer.elapsed();
        // In the index's order, only results of the previous search.
        QCOMPARE(narrowed.size(), 9'999);
        QCOMPARE(narrowed.first(), id(0));
        QCOMPARE(narrowed.at(7), id(8));
        QCOMPARE(narrowed.last(), id(9'999));
        // Titles whose number begins with 7 are 1 + 10 + 100 + 1000 = 1111; the omitted item 7 is
        // one of them, which leaves 1110.
        QCOMPARE(provider.GetSubsearchResultSet(previous, {u"title 7"_qs}).size(), 1'110);
        // Generous for a loaded machine; the quadratic narrowing took seconds.
        QVERIFY2(took < quillet::test::within(200), qPrintable(u"narrowing took %1 ms"_qs.arg(took)));
    }

    // The shell asks on every key typed; over a big library a search takes
    // longer than a frame and is answered from a worker.
    void desktopSearchIsAnsweredOffTheInterfaceThread()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        InMemorySearchIndex store;
        QList<SearchIndexItem> items;
        // Long descriptions make one search slow enough to show up as a stall if it ran on the
        // interface thread.
        const QString notes = QString(4'000, u'x');
        for (int i = 0; i < 10'000; ++i)
            items.append({u"recording/r%1"_qs.arg(i), u"app.quillet.recording"_qs, u"Title %1"_qs.arg(i), notes, {}});
        QVERIFY(store.upsert(items));
        DesktopSearchProvider provider(store);
        QDBusConnection app = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"search-app"_qs);
        // The guard closes the connection on an early return as well. Its name is used again by
        // the other bus test, which needs a connection of its own.
        auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"search-app"_qs); });
        QVERIFY(provider.publish(app));

        QElapsedTimer timer;
        timer.start();
        // A word that occurs nowhere makes the search go through every item, and its time on this
        // thread is the yardstick for the stall. Below 40 ms the comparison would say little, so
        // the test fails rather than pass on a weak measurement.
        QCOMPARE(SearchIndexStore::matching(items, {u"absent"_qs}), QStringList());
        const qint64 took = timer.elapsed();
        QVERIFY2(took >= 40, qPrintable(u"a search took %1 ms, too little to show a stall"_qs.arg(took)));

        // Addresses the provider by the connection's unique bus name, so the call travels over the
        // bus although both ends are in this process. It must not block, because this thread has
        // to stay free for its stalls to be measured.
        const auto ask = [&](const QString &method, const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(app.baseService(),
                u"/com/quillet/macos/SearchProvider"_qs, u"org.gnome.Shell.SearchProvider2"_qs, method);
            message.setArguments(arguments);
            return QDBusConnection::sessionBus().asyncCall(message);
        };
        QDBusPendingCall initial = ask(u"GetInitialResultSet"_qs, {QStringList {u"title"_qs, u"99"_qs}});
        QDBusPendingCall narrowed = ask(u"GetSubsearchResultSet"_qs,
            {QStringList {u"recording/r1990"_qs, u"recording/r7"_qs, u"recording/r99"_qs},
                QStringList {u"title"_qs, u"99"_qs}});
        // Both calls are pending at once, and the event loop runs until both are answered or 30
        // seconds have passed.
        const double stall = test::longestStallWhile(
            [&] { QVERIFY(QTest::qWaitFor([&] { return initial.isFinished() && narrowed.isFinished(); }, 30000)); });
        QVERIFY2(stall < double(took) / 2,
            qPrintable(u"the interface thread stalled %1 ms; a search takes %2 ms"_qs.arg(stall).arg(took)));
        QCOMPARE(initial.reply().type(), QDBusMessage::ReplyMessage);
        // Numbers from 0 to 9,999 that contain "99": 100 for each of three positions makes 300,
        // less 21 for the overlaps of two, plus 1 for 9999, which is 280. Each title contains
        // "title", so this count also shows that all the words must match.
        QCOMPARE(initial.reply().arguments().value(0).toStringList().size(), 280);
        // r7 lacks "99" and is dropped; the other two return in the index's order, not in the
        // order they were passed.
        QCOMPARE(narrowed.reply().arguments().value(0).toStringList(),
            (QStringList {u"recording/r99"_qs, u"recording/r1990"_qs}));
    }

    void unreadableIndexFileIsSetAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"search-index.json"_qs);
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // JSON that breaks off in the middle of an item, as an interrupted write would leave it.
        broken.write(R"({"items": [{"identifier": "recording/r1", "domain": )");
        broken.close();

        // Registered before the index is made, since the warning may come as soon as reading
        // starts. The test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"search index could not be read"_qs));
        auto store = std::make_unique<LocalSearchIndex>(path);
        // A plain pointer kept for flush(), since the index takes ownership of the store; it is
        // valid only while the index lives.
        LocalSearchIndex *local = store.get();
        DesktopRecordingSearchIndex index(std::move(store));
        // Waits for the read to end, so that the broken file has been put aside before the checks
        // look for it.
        local->flush();
        QVERIFY(index.store().items().isEmpty());
        QFile aside(path + u".unreadable"_qs);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QVERIFY(aside.readAll().startsWith(R"({"items": [{"identifier")"));

        // After the broken file is set aside the index works as an empty one, and its next write
        // makes a readable file at the original path.
        index.indexRecordings(DesktopRecordingSearchIndex::makeItems({recording(u"r2"_qs, u"Fresh"_qs)}));
        local->flush();
        QCOMPARE(itemsOnDisk(path).size(), 1);
    }

    // At start-up the file is read on a disk that takes half a second: the
    // interface thread keeps turning, the desktop's search answers from what
    // is in memory, then from the file's items too once they are in. What the
    // library changed meanwhile is applied over them, and stored.
    void indexFileIsReadOffTheInterfaceThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"search-index.json"_qs);
        {
            DesktopRecordingSearchIndex earlier(std::make_unique<LocalSearchIndex>(path));
            earlier.indexRecordings(DesktopRecordingSearchIndex::makeItems({recording(u"r1"_qs, u"Team sync"_qs),
                recording(u"r2"_qs, u"Budget review"_qs), recording(u"r3"_qs, u"Old standup"_qs)}));
        }
        // The delay is static and so applies to each index opened from here on, which is why a
        // guard resets it even when a check fails early.
        LocalSearchIndex::setReadDelay(std::chrono::milliseconds(500));
        auto restore = qScopeGuard([] { LocalSearchIndex::setReadDelay(std::chrono::milliseconds(0)); });
        std::unique_ptr<DesktopRecordingSearchIndex> index;
        DesktopSearchProvider *provider = nullptr;
        QStringList before;
        bool landed = false;
        const double stall = test::longestStallWhile([&] {
            index = std::make_unique<DesktopRecordingSearchIndex>(std::make_unique<LocalSearchIndex>(path));
            provider = new DesktopSearchProvider(index->store(), index.get());
            // The library lists its recordings before the file is in: one
            // renamed, one new, one gone.
            index->indexRecordings(DesktopRecordingSearchIndex::makeItems(
                {recording(u"r1"_qs, u"Team sync renamed"_qs), recording(u"r4"_qs, u"Fresh budget"_qs)}));
            // At this point r2 and r3 exist only in the file that is still being read. The call
            // must be remembered and applied when they arrive: r2 stays, and r3 must not reappear.
            index->keepOnlyRecordings({u"r1"_qs, u"r2"_qs, u"r4"_qs});
            before = provider->GetInitialResultSet({u"budget"_qs});
            landed = QTest::qWaitFor(
                [&] { return provider->GetInitialResultSet({u"budget"_qs}).size() == 2; }, test::within(10000));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        // Only r4 is in memory with "budget" in its title, so the early answer is incomplete but
        // immediate; r2 joins once the file is in.
        QCOMPARE(before, QStringList {u"recording/r4"_qs});
        QVERIFY(landed);
        // The file's items keep the first places and r4, added meanwhile, follows them, although
        // it was in memory first.
        QCOMPARE(provider->GetInitialResultSet({u"budget"_qs}), (QStringList {u"recording/r2"_qs, u"recording/r4"_qs}));
        QCOMPARE(provider->GetInitialResultSet({u"renamed"_qs}), QStringList {u"recording/r1"_qs});
        QVERIFY(provider->GetInitialResultSet({u"standup"_qs}).isEmpty());
        // Destroying the index settles its pending write before the file is read back. The delay
        // is then cleared by hand, so the guard is dismissed and itemsOnDisk() does not wait on
        // it.
        index.reset();
        restore.dismiss();
        LocalSearchIndex::setReadDelay(std::chrono::milliseconds(0));
        QStringList stored;
        for (const SearchIndexItem &item : itemsOnDisk(path))
            stored << item.identifier + u' ' + item.title;
        QCOMPARE(stored,
            (QStringList {u"recording/r1 Team sync renamed"_qs, u"recording/r2 Budget review"_qs,
                u"recording/r4 Fresh budget"_qs}));
    }

    // Every library load indexes its rows. The file is written off the
    // interface thread, once for a burst of changes, and not at all for a
    // load that changes nothing.
    void indexFileIsWrittenOffTheInterfaceThreadAndOnlyOnChange()
    {
        QTemporaryDir dir;
        LocalSearchIndex index(dir.filePath(u"search-index.json"_qs));
        const QList<SearchIndexItem> rows {{u"recording/r1"_qs, u"app.quillet.recording"_qs, u"One"_qs, {}, {}},
            {u"recording/r2"_qs, u"app.quillet.recording"_qs, u"Two"_qs, {}, {}}};
        const platform::FileWriter slow = test::slowFileWriter();
        // The slow writer's result is negated, because the index expects the opposite sense from
        // its writer.
        index.setFileWriter([slow](const QString &path, const QByteArray &bytes) { return !slow(path, bytes); });
        bool written = false;
        const double stall = test::longestStallWhile([&] {
            index.upsert(rows);
            // Waits by running the event loop, as flush() would hold this thread and hide whether
            // the write itself does.
            written = QTest::qWaitFor([&] { return index.writes() == 1; }, test::within(10000));
        });
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        QVERIFY(written);
        QCOMPARE(index.writes(), 1);

        // An empty writer puts the index back on its ordinary one, so the rest of the test is not
        // slowed down.
        index.setFileWriter({});
        index.upsert(rows); // the same rows loaded again
        // r9 was never held, so removing it changes nothing and, like the repeated rows above,
        // must cause no write.
        index.remove({u"recording/r9"_qs});
        index.flush();
        QCOMPARE(index.writes(), 1);
        // A burst: the first write may run, the ones it left behind fold into one.
        for (int i = 0; i < 20; ++i)
            index.upsert({{u"recording/r1"_qs, u"app.quillet.recording"_qs, u"One, take %1"_qs.arg(i), {}, {}}});
        index.remove({u"recording/r2"_qs});
        index.flush();
        // Three is the one write from before, the first of the burst, and one more for all that
        // gathered while that was running. The remaining 20 changes must not each cost a write.
        QVERIFY2(index.writes() <= 3, qPrintable(QString::number(index.writes())));
        const QList<SearchIndexItem> reopened = itemsOnDisk(index.path());
        QCOMPARE(reopened, index.items());
        QCOMPARE(reopened.constFirst().title, u"One, take 19"_qs);
    }

    // The library hands over what it listed: the items are made and weighed
    // against those held on a worker, and only what changed is stored, in
    // the order the changes were asked for.
    void itemsAreMadeAndWeighedOffTheInterfaceThread()
    {
        // Records the size of each batch that reaches the store, which tells a batch cut down to
        // the changes from one passed on in full.
        struct CountingStore : InMemorySearchIndex
        {
            bool upsert(const QList<SearchIndexItem> &items) override
            {
                upserted << items.size();
                return InMemorySearchIndex::upsert(items);
            }
            QList<qsizetype> upserted;
        };
        auto owned = std::make_unique<CountingStore>();
        CountingStore &store = *owned;
        DesktopRecordingSearchIndex index(std::move(owned));
        QList<Recording> library;
        for (int i = 0; i < 2000; ++i)
            library.append(recording(u"r%1"_qs.arg(i), u"Recording %1"_qs.arg(i)));
        QList<QThread *> madeOn;
        // Wraps a list of recordings as a function the index can run later. The list is captured
        // by value, so renaming an entry in the library afterwards cannot reach work already
        // handed over; the list of threads is shared by reference and read only once indexing has
        // ended.
        const auto make = [&](const QList<Recording> &recordings) {
            return [&madeOn, recordings] {
                madeOn << QThread::currentThread();
                return DesktopRecordingSearchIndex::makeItems(recordings);
            };
        };

        index.indexRecordingsApart(make(library));
        // Asked for while the items are still being made, so the removal has to wait its turn.
        // Done at once it would find nothing, and r5 would then be added after all.
        index.removeRecordings({u"r5"_qs});
        QVERIFY(index.isIndexing());
        QTRY_VERIFY(!index.isIndexing());
        QCOMPARE(madeOn.size(), 1);
        QVERIFY(madeOn.constFirst() != QThread::currentThread());
        QCOMPARE(store.upserted, QList<qsizetype> {2000});
        QCOMPARE(store.items().size(), 1999); // removed after it was indexed

        library[7].title = u"Renamed"_qs;
        // Ten recordings are handed over, r0 to r9. Eight equal what is held, so the store
        // receives two: r7 with its new title and r5, which was removed earlier.
        index.indexRecordingsApart(make(library.mid(0, 10)));
        QTRY_VERIFY(!index.isIndexing());
        // The one renamed, and the one removed meanwhile, and nothing else.
        QCOMPARE(store.upserted, (QList<qsizetype> {2000, 2}));
        QCOMPARE(store.item(u"recording/r7"_qs)->title, u"Renamed"_qs);
        QCOMPARE(store.items().size(), 2000);
    }

    // Plays the desktop shell over a real bus connection: search, narrow, fetch the details,
    // choose a result. This also covers how arguments and replies are converted for D-Bus, which
    // direct calls to the provider leave out.
    void desktopSearchOverTheSessionBus()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        DesktopRecordingSearchIndex index(std::make_unique<InMemorySearchIndex>());
        index.indexRecordings(DesktopRecordingSearchIndex::makeItems(
            {recording(u"r1"_qs, u"Team sync Q3 kick-off"_qs), recording(u"a1/b2"_qs, u"Budget review"_qs)}));
        QDBusConnection app = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"search-app"_qs);
        QVERIFY(index.publish(app));
        // Set up before the result is activated, since a spy records only the signals sent after
        // it is made.
        QSignalSpy chosen(&index, &RecordingSearchIndex::resultChosen);

        // The desktop shell, on its own connection.
        const QDBusConnection shell = QDBusConnection::sessionBus();
        auto call = [&](const QString &method, const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(app.baseService(),
                u"/com/quillet/macos/SearchProvider"_qs, u"org.gnome.Shell.SearchProvider2"_qs, method);
            message.setArguments(arguments);
            // BlockWithGui keeps the event loop turning while the call waits. The provider is in
            // this same process, so a plain blocking call would keep the answer from being made.
            return shell.call(message, QDBus::BlockWithGui);
        };

        const QDBusMessage results = call(u"GetInitialResultSet"_qs, {QStringList {u"kick"_qs, u"team"_qs}});
        QCOMPARE(results.arguments().value(0).toStringList(), QStringList {u"recording/r1"_qs});
        const QDBusMessage narrowed = call(u"GetSubsearchResultSet"_qs,
            {QStringList {u"recording/r1"_qs, u"recording/a1/b2"_qs}, QStringList {u"budget"_qs}});
        QCOMPARE(narrowed.arguments().value(0).toStringList(), QStringList {u"recording/a1/b2"_qs});
        // An identifier that is no longer indexed is left out of the reply, and the call still
        // succeeds: two are asked for and one comes back.
        const QDBusMessage metas = call(u"GetResultMetas"_qs, {QStringList {u"recording/r1"_qs, u"recording/gone"_qs}});
        QCOMPARE(metas.type(), QDBusMessage::ReplyMessage);
        const auto list = qdbus_cast<QList<QVariantMap>>(metas.arguments().value(0));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().value(u"name"_qs).toString(), u"Team sync Q3 kick-off"_qs);
        QCOMPARE(list.first().value(u"description"_qs).toString(), u"Meeting \u00b7 Mar 4, 2026, 3:05\u202fPM"_qs);

        // The identifier is handed on whole: the shell opens "recording/" + id as a
        // plain id, which the client encodes as one path segment.
        call(u"ActivateResult"_qs, {u"recording/a1/b2"_qs, QStringList {u"budget"_qs}, 0u});
        // The slash inside the id a1/b2 must survive, so the signal carries the identifier exactly
        // as the search returned it.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), u"recording/a1/b2"_qs);
        QDBusConnection::disconnectFromBus(u"search-app"_qs);
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
