// Journeys through a recording's page, opened from the library: its
// highlights, the cards below its content, and the card that opened it.
#include "Journey.h"

#include "LongMeeting.h"
#include "ResidentMemory.h"
#include "TestTime.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QCursor>
#include <QTest>

#include <functional>

using namespace quillet::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString firstLine = u"Thanks everyone for joining, let's get started."_s;
const QString thirdLine = u"We agreed to ship the first version by the end of the month."_s;

QString shownTitle(const Journey &j)
{
    QQuickItem *title = j.named(u"recordingTitle"_s);
    return title ? title->property("text").toString() : QString();
}

/// Clicks the card of the library's list titled `title`; false when there is none.
bool clickCard(const Journey &j, const QString &title)
{
    const auto card = [&] { return j.textIn(u"recordingList"_s, title); };
    // A list still laying out its first rows would take the press for
    // itself; one that makes its rows again as it reloads is waited for again.
    for (int tries = 0; tries < 3; ++tries) {
        if (!j.waitFor([&] { return Journey::onScreen(card()); }, 10000))
            return false;
        if (Journey::comesToRest(card())) {
            j.click(card());
            return true;
        }
    }
    return false;
}

/// Clicks the card titled `title` and waits for its page.
bool openFromList(const Journey &j, const QString &title)
{
    return clickCard(j, title) && j.waitFor([&] { return shownTitle(j) == title; }, 10000);
}

/// Waits until the library has made a recording page ahead, which the next
/// recording opened shows in; false when it never does.
bool pageMadeAhead(const Journey &j)
{
    return j.waitFor(
        [&] {
            for (QQuickItem *item = j.named(u"detailPane"_s); item; item = item->parentItem()) {
                if (item->property("sparePage").value<QQuickItem *>())
                    return true;
            }
            return false;
        },
        20000);
}

/// Turns the wheel over `page` until `target` is on screen and the page has
/// come to rest (a click on a moving list only stops it).
bool showAtRest(const Journey &j, QQuickItem *page, const std::function<QQuickItem *()> &target)
{
    for (int tries = 0; page && tries < 5; ++tries) {
        if (!j.scrollUntilShown(page, target))
            return false;
        if (!Journey::waitFor([page] { return !page->property("moving").toBool(); }, 5000))
            return false;
        if (Journey::onScreen(target()))
            return true;
    }
    return false;
}

/// Opens the transcript card of the page shown and scrolls until its third
/// segment shows, the first above it; false when that never happens.
bool openTranscript(const Journey &j)
{
    QQuickItem *page = j.named(u"pageScroll"_s);
    if (!showAtRest(j, page, [&] { return j.textItem(u"Transcript"_s); }))
        return false;
    j.click(j.textItem(u"Transcript"_s));
    return showAtRest(j, page, [&] { return j.textIn(u"segmentRow"_s, thirdLine); })
        && Journey::onScreen(j.textIn(u"segmentRow"_s, firstLine));
}

} // namespace

class RecordingJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void highlightShowsAgainWhenTheRecordingIsReopened();
    void cardsBelowShowWhileTheTranscriptIsSlow();
    void clickingTheOpenCardKeepsThePage();
    void anotherRecordingTakesThePaneAtOnce();
    void anExportIsSavedWhereTheUserSays();
    void aTypedNameSavesThereAndATakenOneAsks_data();
    void aTypedNameSavesThereAndATakenOneAsks();
    void aButtonsTipMakesWayForItsMenu();
    void aRefusedCorrectionKeepsTheTypedWords();
    void aLongPageIsCrossedByKeysAfterAClick();
    void theKeyboardFocusShowsOnThePage();
    void longPagesLetGoOfWhatTheyHeld();
};

// A highlight added on a segment is there when the recording is opened again
// from the library: listed, and its segment tinted.
void RecordingJourneys::highlightShowsAgainWhenTheRecordingIsReopened()
{
    Journey j;
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QVERIFY2(openTranscript(j), "the transcript's first segments never showed");
    j.rightClick(j.textIn(u"segmentRow"_s, firstLine));
    j.clickText(u"Add Highlight"_s);
    QVERIFY(j.waitFor([&] { return j.received("POST", u"/recordings/rec-01/highlights"_s).size() == 1; }));
    QVERIFY(j.waitForText(u"Highlights"_s));

    // Another recording, then this one again.
    QVERIFY(openFromList(j, u"Customer interview: Dana"_s));
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QVERIFY2(openTranscript(j), "the transcript's first segments never showed");
    QVERIFY2(j.waitFor([&] { return j.textIn(u"highlightRow"_s, firstLine) != nullptr; }, 5000),
        "the highlight is not listed");
    QVERIFY(j.textItem(u"Highlights"_s));
    QQuickItem *segmentText = j.textIn(u"segmentRow"_s, firstLine);
    QQuickItem *row = segmentText ? segmentText->parentItem() : nullptr;
    QVERIFY(row && row->objectName() == u"segmentRow");
    QVERIFY2(row->property("highlighted").toBool(), "the segment is not tinted");

    // Asked for with the recording's id, never without one.
    QVERIFY(!j.received("GET", u"/recordings/rec-01/highlights"_s).isEmpty());
    for (const Request &r : j.fake.requests()) {
        if (r.method == "GET" && r.apiPath().endsWith("/highlights"))
            QVERIFY2(r.apiPath() == "/recordings/rec-01/highlights" || r.apiPath() == "/recordings/rec-02/highlights",
                r.apiPath().constData());
    }
}

// The ask panel, the comments and the disclaimer show once the recording has
// loaded, while its transcript is still on its way; the transcript follows.
void RecordingJourneys::cardsBelowShowWhileTheTranscriptIsSlow()
{
    Journey j;
    const auto delay = std::chrono::milliseconds(5000);
    j.fake.route("GET", u"/recordings/:id/transcript"_s, [delay](const Request &r) {
        const QJsonObject segment {{"id", "late-1"}, {"speaker_label", "SPEAKER_0"}, {"start_time", 0.0},
            {"end_time", 4.0}, {"text", "Words that took their time."}};
        return Reply::json(200,
            QJsonObject {{"recording_id", r.param(u"id"_s)}, {"status", "done"}, {"language", "en"},
                {"full_text", "Words that took their time."}, {"segments", QJsonArray {segment}},
                {"speakers", QJsonArray {}}})
            .after(delay);
    });
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    // The summary comes with the transcript, at the top of the page.
    const auto cardsShownBeforeTheContent = [&] {
        return j.textItem(u"Ask this recording"_s) && j.textItem(u"Comments"_s)
            && j.textItem(u"AI may make mistakes. Double-check anything important against the recording."_s)
            && !j.textItem(u"AI Summary"_s);
    };
    QVERIFY2(j.waitFor(cardsShownBeforeTheContent, int(delay.count())), "the cards below waited for the transcript");

    // The content comes above them, the transcript with it; the comments follow.
    // Drawn once, the cards stay while the summary above them is made.
    const QPointer<QQuickItem> ask = j.textItem(u"Ask this recording"_s);
    bool askHid = false;
    const QMetaObject::Connection everyFrame = QObject::connect(
        j.window(), &QQuickWindow::afterAnimating, j.window(), [&] { askHid = askHid || !ask || !ask->isVisible(); });
    QVERIFY(j.waitForText(u"AI Summary"_s, int(delay.count()) + 5000));
    QObject::disconnect(everyFrame);
    QVERIFY2(!askHid, "the cards below hid while the summary above them was made");
    QQuickItem *page = j.named(u"pageScroll"_s);
    QVERIFY(j.scrollUntilShown(page, [&] { return j.textItem(u"Words that took their time."_s, true); }));
    QVERIFY(j.scrollUntilShown(page, [&] { return j.textItem(u"Ask this recording"_s); }));
    QVERIFY(j.scrollUntilShown(page, [&] { return j.textItem(u"Can we move the launch review to Thursday?"_s); }));
}

// A second click on the card of the recording shown keeps its page and what
// is typed in it; so does Escape in the list.
void RecordingJourneys::clickingTheOpenCardKeepsThePage()
{
    Journey j;
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QQuickItem *page = j.named(u"pageScroll"_s);
    QVERIFY(page);
    QVERIFY(showAtRest(j, page, [&] { return j.named(u"questionField"_s); }));
    j.click(j.named(u"questionField"_s));
    j.type(u"What did we decide?"_s);
    QVERIFY(j.waitForText(u"What did we decide?"_s));
    const qsizetype loads = j.received("GET", u"/recordings/rec-01"_s).size();

    QVERIFY(clickCard(j, u"Weekly product sync"_s));
    QTest::qWait(500); // nothing is to happen: a page going would go in this time
    QVERIFY2(j.textItem(u"What did we decide?"_s), "the draft went with the page");
    QCOMPARE(j.received("GET", u"/recordings/rec-01"_s).size(), loads);

    j.key(Qt::Key_Escape);
    QTest::qWait(500); // as above: a page going would go in this time
    QVERIFY2(j.textItem(u"What did we decide?"_s), "Escape in the list took the page away");
    QVERIFY(!j.textItem(u"Ready to capture your next conversation?"_s));
}

QUILLET_JOURNEY_MAIN(RecordingJourneys)
// An export chosen from the page's menu comes up in a save dialog in the
// downloads folder, and Save writes it there.
void RecordingJourneys::anExportIsSavedWhereTheUserSays()
{
    Journey j;
    const QString downloads = j.homePath() + u"/Downloads"_s;
    QVERIFY(QDir().mkpath(downloads));
    QFile dirs(j.homePath() + u"/XDG_CONFIG_HOME/user-dirs.dirs"_s);
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) + "\"\n");
    dirs.close();
    j.launch();
    // The page a recording usually opens in: its dialogs are made before it
    // is in the window.
    QVERIFY(pageMadeAhead(j));
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    j.clickNamed(u"exportButton"_s);
    j.clickText(u"Export as Markdown"_s);
    j.clickText(u"Save"_s, 10000);
    const QString saved = downloads + u"/Weekly product sync.md"_s;
    QVERIFY2(j.waitFor([&] { return QFile::exists(saved); }), qPrintable(QDir(downloads).entryList().join(u", "_s)));
}

// In the app's own save dialog the name typed is where the export goes, and
// Return saves it; a name already taken, by a file or by a link to a file
// elsewhere, is replaced only once the user says so.
void RecordingJourneys::aTypedNameSavesThereAndATakenOneAsks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("earlier");
    // Paths start from the home folder; the downloads folder holds notes.md
    // and link.md, a link to Elsewhere/target.md.
    QTest::newRow("bare name") << "plain.md"
                               << "Downloads/plain.md" << false << false << "";
    QTest::newRow("full path") << "<home>/Elsewhere/full.md"
                               << "Elsewhere/full.md" << false << false << "";
    QTest::newRow("existing file, replaced") << "notes.md"
                                             << "Downloads/notes.md" << true << true << "earlier notes";
    QTest::newRow("existing file, kept") << "notes.md"
                                         << "Downloads/notes.md" << true << false << "earlier notes";
    QTest::newRow("link, kept") << "link.md"
                                << "Elsewhere/target.md" << true << false << "someone else's";
    QTest::newRow("link, replaced") << "link.md"
                                    << "Elsewhere/target.md" << true << true << "someone else's";
}

void RecordingJourneys::aTypedNameSavesThereAndATakenOneAsks()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(bool, asks);
    QFETCH(bool, replace);
    QFETCH(QString, earlier);
    Journey j;
    const QString home = j.homePath();
    const QString downloads = home + u"/Downloads"_s;
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(QDir().mkpath(home + u"/Elsewhere"_s));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(downloads + u"/notes.md"_s, "earlier notes"));
    QVERIFY(write(home + u"/Elsewhere/target.md"_s, "someone else's"));
    QVERIFY(QFile::link(home + u"/Elsewhere/target.md"_s, downloads + u"/link.md"_s));
    QFile dirs(home + u"/XDG_CONFIG_HOME/user-dirs.dirs"_s);
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) + "\"\n");
    dirs.close();
    typed.replace(u"<home>"_s, home);
    const QString target = home + u'/' + saved;
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    j.clickNamed(u"exportButton"_s);
    j.clickText(u"Export as Markdown"_s);
    // The dialog's name field proposes the recording's title.
    QVERIFY(j.waitForText(u"Weekly product sync.md"_s, 10000));
    j.click(j.textItem(u"Weekly product sync.md"_s));
    QVERIFY(j.waitFor([&] { return j.textItem(u"Weekly product sync.md"_s)->hasActiveFocus(); }));
    j.key(Qt::Key_A, Qt::ControlModifier);
    j.type(typed);
    j.key(Qt::Key_Return);
    if (!asks) {
        QVERIFY2(
            j.waitFor([&] { return QFile::exists(target); }), qPrintable(QDir(downloads).entryList().join(u", "_s)));
        QVERIFY(j.waitFor([&] { return contents(target).startsWith(u"# Weekly product sync"_s); }));
        QVERIFY(!QFile::exists(downloads + u"/Weekly product sync.md"_s));
        return;
    }
    QVERIFY2(j.waitForText(u"Replace “"_s + QFileInfo(typed).fileName() + u"”?"_s), "nothing asked before replacing");
    QCOMPARE(contents(target), earlier);
    if (replace) {
        j.clickText(u"Replace"_s);
        QVERIFY(j.waitFor([&] { return contents(target) != earlier; }));
        QVERIFY(contents(target).startsWith(u"# Weekly product sync"_s));
        QVERIFY(j.waitFor([&] { return !j.named(u"chooserName"_s); }));
    } else {
        j.key(Qt::Key_Escape);
        QVERIFY(j.waitForNoText(u"Replace"_s));
        // Still asking where to save, and nothing was written anywhere.
        QVERIFY(j.named(u"chooserName"_s));
        QCOMPARE(contents(target), earlier);
        QCOMPARE(QDir(downloads).entryList(QDir::Files | QDir::System).size(), 2);
    }
    QVERIFY(QFileInfo(downloads + u"/link.md"_s).isSymLink());
}

// Choosing another recording puts its page where the last one was in the
// same turn: the pane never shows bare between the two.
void RecordingJourneys::anotherRecordingTakesThePaneAtOnce()
{
    Journey j;
    j.launch();
    // Both pages the usual way: each in the page made ahead for it.
    QVERIFY(pageMadeAhead(j));
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QVERIFY(pageMadeAhead(j));
    QPointer<QQuickItem> before = j.named(u"recordingPage"_s);
    QVERIFY(before);
    QVERIFY(clickCard(j, u"Customer interview: Dana"_s));
    QQuickItem *next = j.named(u"recordingPage"_s);
    QVERIFY2(next && next != before && next->isVisible(), "the pane was bare after the click");
    QVERIFY(!before || !before->isVisible());
    QVERIFY(j.waitFor([&] { return shownTitle(j) == u"Customer interview: Dana"_s; }));
    QVERIFY(j.waitFor([&] { return !before; }));
}

// The pointer rests on Export until its tip shows, then clicks: the tip goes,
// so the menu that opens below it shows its first item.
void RecordingJourneys::aButtonsTipMakesWayForItsMenu()
{
    Journey j;
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    // The page asks for its workspaces as it starts; their button joins the
    // bar beside Export, so the pointer comes once the bar has settled.
    QVERIFY(j.waitFor([&] {
        QQuickItem *workspaces = j.named(u"workspaceButton"_s);
        return workspaces && workspaces->isVisible();
    }));
    QQuickItem *button = j.named(u"exportButton"_s);
    QVERIFY(button);
    QVERIFY(Journey::comesToRest(button));
    const QString tip = u"Export recording or download the original audio"_s;
    // The pointer is put on the button, the X server's own as well: another
    // window coming and going under it (other clients share this display)
    // would otherwise move the hover back to where the server's pointer is.
    // It comes back to the button as long as the hover has gone.
    int nudge = 0;
    const auto rest = [&] {
        const QPoint at = button->mapToScene(button->boundingRect().center()).toPoint() + QPoint(nudge++ % 2, 0);
        QCursor::setPos(j.window()->screen(), j.window()->mapToGlobal(at));
        QTest::mouseMove(j.window(), at);
    };
    rest();
    QVERIFY2(j.waitFor([&] {
        if (!button->property("hovered").toBool())
            rest();
        return j.textItem(tip, true) != nullptr;
    }),
        "the tip never showed");
    j.click(button);
    QVERIFY(j.waitForText(u"Export as PDF"_s));
    QVERIFY2(j.waitForNoText(tip, 2000, true), "the tip still lies over the menu");
}

// A correction the service refuses keeps what was typed: the row stays in
// its editor with the new words and the card says the save failed; "Done"
// again, with the service back, saves them.
void RecordingJourneys::aRefusedCorrectionKeepsTheTypedWords()
{
    Journey j;
    j.fake.answerOnce("PATCH", u"/recordings/:id/segments/:segment"_s, Reply::error(503, u"Try again later"_s));
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QVERIFY2(openTranscript(j), "the transcript's first segments never showed");
    QQuickItem *page = j.named(u"pageScroll"_s);
    QVERIFY(showAtRest(j, page, [&] { return j.named(u"editToggle"_s); }));
    j.clickNamed(u"editToggle"_s);
    const auto editorShowing = [&](const QString &words) -> QQuickItem * {
        for (QQuickItem *item : j.textItems(words)) {
            if (item->objectName() == u"segmentEditor"_s)
                return item;
        }
        return nullptr;
    };
    const QString typed = u"Welcome, all of you."_s;
    QVERIFY(showAtRest(j, page, [&] { return editorShowing(firstLine); }));
    j.click(editorShowing(firstLine));
    j.key(Qt::Key_A, Qt::ControlModifier);
    j.type(typed);
    QVERIFY(j.waitFor([&] { return editorShowing(typed) != nullptr; }));

    QVERIFY(showAtRest(j, page, [&] { return j.named(u"editToggle"_s); }));
    j.clickNamed(u"editToggle"_s); // "Done" saves, and the service refuses
    QVERIFY2(j.waitForText(u"Couldn't save 1 edit."_s), "the failure was not told");
    // The told failure may move the row: it is looked for down the page.
    QVERIFY2(showAtRest(j, page, [&] { return editorShowing(typed); }), "the typed words went");
    QCOMPARE(j.named(u"editToggle"_s)->property("text").toString(), u"Done"_s);
    QCOMPARE(j.received("PATCH", u"/recordings/rec-01/segments/rec-01-seg-1"_s).size(), 1);

    j.clickNamed(u"editToggle"_s);
    QVERIFY2(j.waitFor([&] { return j.received("PATCH", u"/recordings/rec-01/segments/rec-01-seg-1"_s).size() == 2; }),
        "the second try was not sent");
    QCOMPARE(
        j.received("PATCH", u"/recordings/rec-01/segments/rec-01-seg-1"_s).constLast().json()[u"text"_s].toString(),
        typed);
    QVERIFY(j.waitForNoText(u"Couldn't save 1 edit."_s));
    QVERIFY(j.waitFor([&] { return j.textIn(u"segmentRow"_s, typed) != nullptr; }));
    QCOMPARE(j.named(u"editToggle"_s)->property("text").toString(), u"Edit"_s);
}

// A recording with 600 action items, 300 comments and a day's transcript: a
// click on the page's text gives it the keyboard, and Home, End and Page Down
// and Up then move through all of it, past the action items to the
// transcript, opened or not, and the comments below it.
void RecordingJourneys::aLongPageIsCrossedByKeysAfterAClick()
{
    namespace lm = longmeeting;
    Journey j;
    j.demo.addLongMeeting();
    QJsonObject summary = lm::summary();
    QJsonArray items;
    for (int i = 0; i < 600; ++i)
        items.append(QJsonObject {{"id", u"item-%1"_s.arg(i)},
            {"text", u"Follow up %1: %2"_s.arg(i).arg(lm::segmentText(i))}, {"done", i % 4 == 0}});
    summary.insert(u"action_items"_s, items);
    j.fake.answer("GET", u"/recordings/%1/summary"_s.arg(lm::recordingId), Reply::json(200, summary));
    QJsonArray comments;
    for (int i = 0; i < 300; ++i)
        comments.append(QJsonObject {{"id", u"comment-%1"_s.arg(i)}, {"recording_id", lm::recordingId},
            {"user_id", "user-sam"}, {"author_name", "Sam Rivera"}, {"body", u"Comment %1 on the plan."_s.arg(i)},
            {"created_at", "2026-03-04T15:05:00Z"}});
    j.fake.answer("GET", u"/recordings/%1/comments"_s.arg(lm::recordingId), Reply::json(200, comments));
    j.launch();
    QVERIFY(j.waitFor([&] { return j.textIn(u"recordingList"_s, lm::recordingTitle) != nullptr; }, 10000));
    QVERIFY(Journey::comesToRest(j.textIn(u"recordingList"_s, lm::recordingTitle)));
    QVERIFY(openFromList(j, lm::recordingTitle));
    QQuickItem *page = j.named(u"pageScroll"_s);
    QVERIFY(page);
    QVERIFY(j.waitFor([&] { return Journey::onScreen(j.named(u"shortSummary"_s)); }, 10000));
    QVERIFY(j.waitFor([&] { return Journey::onScreen(j.textItem(u"Follow up 0: "_s, true)); }, 10000));

    j.click(j.named(u"shortSummary"_s));
    QVERIFY2(j.waitFor([&] { return page->hasActiveFocus(); }), "the click left the keyboard elsewhere");
    const auto edge = [&](const char *name) { return page->property(name).toBool(); };
    const auto contentY = [&] { return page->property("contentY").toReal(); };
    const auto shows = [&](const QString &text) { return Journey::onScreen(j.textItem(text, true)); };
    const QString disclaimer = u"AI may make mistakes."_s;

    j.key(Qt::Key_End);
    QVERIFY2(j.waitFor([&] { return edge("atYEnd") && shows(disclaimer); }), "End did not show the foot of the page");
    QVERIFY(shows(u"Comment 299 on the plan."_s));
    j.key(Qt::Key_Home);
    QVERIFY2(j.waitFor([&] { return edge("atYBeginning") && Journey::onScreen(j.named(u"recordingTitle"_s)); }),
        "Home did not show the top of the page");

    // Page Down, press by press, crosses the action items to the transcript
    // (the cards made as they come into view may push it on a little).
    const auto headerAtRest = [&] {
        return Journey::comesToRest(j.named(u"transcriptHeader"_s))
            && Journey::onScreen(j.named(u"transcriptHeader"_s));
    };
    for (int presses = 0; !headerAtRest(); ++presses) {
        QVERIFY2(presses < 200, "Page Down never reached the transcript");
        const qreal before = contentY();
        j.key(Qt::Key_PageDown);
        QVERIFY2(j.waitFor([&] { return contentY() > before; }), "Page Down left the page where it was");
    }
    j.clickNamed(u"transcriptHeader"_s);
    QVERIFY2(j.waitFor([&] { return j.named(u"editToggle"_s) != nullptr; }, 10000), "the transcript did not open");
    // Its first rows, below its heading, a page further down at most.
    const auto firstRowShown = [&] { return Journey::onScreen(j.textIn(u"segmentRow"_s, lm::segmentText(0))); };
    if (!j.waitFor(firstRowShown, 2000))
        j.key(Qt::Key_PageDown);
    QVERIFY2(j.waitFor(firstRowShown, 10000), "the transcript's first rows never showed below its heading");

    // Opened, the transcript's 8,000 rows lie between the keys and the foot.
    j.key(Qt::Key_End);
    QVERIFY2(j.waitFor([&] { return edge("atYEnd") && shows(disclaimer); }, 10000),
        "End did not show the foot of the page past the open transcript");
    const qreal foot = contentY();
    j.key(Qt::Key_PageUp);
    QVERIFY2(j.waitFor([&] { return contentY() < foot; }), "Page Up left the page where it was");
    j.key(Qt::Key_Home);
    QVERIFY2(j.waitFor([&] { return edge("atYBeginning") && Journey::onScreen(j.named(u"recordingTitle"_s)); }, 10000),
        "Home did not show the top of the page past the open transcript");
}

// Tab alone through a recording's page: the player's buttons, its speeds, an
// action item, the transcript's heading and a highlight each show the focus
// ring when the keyboard is on them. QUILLET_SHOTS_DIR, when set, receives a
// picture of each ring.
void RecordingJourneys::theKeyboardFocusShowsOnThePage()
{
    Journey j;
    j.fake.answer("GET", u"/recordings/rec-01/highlights"_s,
        Reply::json(200,
            QJsonArray {QJsonObject {{"id", "hl-1"}, {"recording_id", "rec-01"}, {"user_id", "user-demo"},
                {"start_time", 0.0}, {"end_time", 4.0}, {"text", firstLine}, {"created_at", "2026-03-04T15:05:00Z"}}}));
    j.launch();
    QVERIFY(openFromList(j, u"Weekly product sync"_s));
    QVERIFY(j.waitFor([&] { return j.named(u"playPause"_s) && j.named(u"playPause"_s)->isEnabled(); }, 10000));
    const QString shots = qEnvironmentVariable("QUILLET_SHOTS_DIR");
    // The ring drawn on the control with the keyboard focus, on screen.
    const auto ringOn = [](const QQuickItem *control) {
        for (const QQuickItem *child : control->childItems()) {
            if (child->objectName() == u"focusRing"_s && Journey::onScreen(child))
                return true;
        }
        return false;
    };
    const auto reach = [&](const QString &name) {
        QQuickItem *control = j.tabTo(name, 300);
        QVERIFY2(control, qPrintable(u"Tab never reaches "_s + name));
        QVERIFY2(j.waitFor([&] { return ringOn(control); }), qPrintable(u"no focus ring on "_s + name));
        // (A moment for the frame that draws the ring.)
        if (!shots.isEmpty()) {
            QTest::qWait(300);
            j.shot(shots + u"/page-focus-"_s + name);
        }
    };
    reach(u"playPause"_s);
    reach(u"rate_1.5"_s);
    reach(u"toggle"_s);
    reach(u"transcriptHeader"_s);
    j.key(Qt::Key_Space);
    QVERIFY(j.waitFor([&] { return j.named(u"editToggle"_s) != nullptr; }));
    reach(u"searchToggle"_s);
    reach(u"highlightRow"_s);
}

// Twenty long recordings opened one after another, each a day's transcript
// of 8,000 segments and thousands of waveform peaks: a page that goes lets go
// of what it held, so the memory after the twentieth is about what it was
// after the third (the pages' own code and caches are in by then).
void RecordingJourneys::longPagesLetGoOfWhatTheyHeld()
{
    namespace lm = longmeeting;
    constexpr int count = 20;
    Journey j;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto title = [](int n) { return u"Planning day %1"_s.arg(n); };
    for (int n = count; n >= 1; --n) {
        QJsonObject recording = lm::recording(now.addSecs(-60 * n));
        recording.insert(u"id"_s, u"rec-day-%1"_s.arg(n));
        recording.insert(u"title"_s, title(n));
        j.demo.recordings().prepend(recording);
    }
    j.fake.answer("GET", u"/recordings/:id/transcript"_s, Reply::json(200, lm::transcript()));
    j.fake.answer("GET", u"/recordings/:id/summary"_s, Reply::json(200, lm::summary()));
    j.launch();

    qint64 afterThree = 0;
    for (int n = 1; n <= count; ++n) {
        QVERIFY(pageMadeAhead(j));
        QPointer<QQuickItem> before = j.named(u"recordingPage"_s);
        QQuickItem *list = j.named(u"recordingList"_s);
        QVERIFY(j.scrollUntilShown(list, [&] { return j.textIn(u"recordingList"_s, title(n)); }));
        QVERIFY2(openFromList(j, title(n)), qPrintable(title(n)));
        // Shown with its content, and the page before it gone.
        QVERIFY(j.waitFor(
            [&] {
                QQuickItem *page = j.named(u"pageScroll"_s);
                return page && page->property("transcriptShown").toBool() && j.named(u"actionItemRow"_s);
            },
            20000));
        QVERIFY(j.waitFor([&] { return !before; }, 10000));
        // The next page is made ahead in the same place each time.
        QVERIFY(pageMadeAhead(j));
        QTest::qWait(within(500));
        const qint64 resident = residentBytes();
        qInfo("after %d pages: %lld MiB", n, resident >> 20);
        if (n == 3)
            afterThree = resident;
    }
#ifndef QUILLET_SANITIZED
    // (A sanitizer keeps freed blocks aside on purpose, so only a plain build can tell.)
    const qint64 kept = residentBytes() - afterThree;
    QVERIFY2(
        kept < 30LL * 1024 * 1024, qPrintable(u"%1 MiB more after %2 pages than after 3"_s.arg(kept >> 20).arg(count)));
#endif
}

#include "tst_recording.moc"
