// Journeys through what the screens say: previews and relative times that
// keep up, lists and sections in their order, a meeting's start time, the
// desktop's own words, and the reason a recording failed.
#include "Journey.h"
#include "TestTime.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

QString textOf(const QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

/// Every drawn item called `name` that shows a text, top to bottom.
QList<QQuickItem *> namedTexts(const Journey &j, const QString &name)
{
    QList<QQuickItem *> out;
    for (QQuickItem *item : j.textItems(QString())) {
        if (item->objectName() == name)
            out.append(item);
    }
    std::stable_sort(out.begin(), out.end(),
        [](const QQuickItem *a, const QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    return out;
}

/// The first visible descendant of `root` called `name`; null when none.
QQuickItem *descendant(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = descendant(child, name))
            return found;
    }
    return nullptr;
}

/// The text of the item called `name` nearest to `from`: in the closest
/// ancestor of `from` that holds one.
QString nearbyText(QQuickItem *from, const QString &name)
{
    for (QQuickItem *p = from ? from->parentItem() : nullptr; p; p = p->parentItem()) {
        if (QQuickItem *found = descendant(p, name))
            return textOf(found);
    }
    return {};
}

/// Clicks the text once it stands still (a grid or a menu places its items as it shows).
void clickSettled(const Journey &j, const QString &text)
{
    QVERIFY2(j.waitForText(text, 10000), qPrintable(u"\"%1\" was never drawn"_s.arg(text)));
    QVERIFY(Journey::comesToRest(j.textItem(text)));
    j.click(j.textItem(text));
}

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

qsizetype indexOfTitle(const QList<QJsonObject> &recordings, const QString &title)
{
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        if (recordings.at(i).value(u"title"_s).toString() == title)
            return i;
    }
    return -1;
}

/// The menu entry drawing `text` inside an open menu (an item that has a
/// `destructive` property, as the app's menu entries do); null when none.
QQuickItem *menuEntry(const Journey &j, const QString &text)
{
    for (QQuickItem *item : j.textItems(text)) {
        if (textOf(item) != text)
            continue;
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (p->metaObject()->indexOfProperty("destructive") >= 0)
                return p;
        }
    }
    return nullptr;
}

} // namespace

class TextsJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threadPreviewFollowsTheOpenConversation();
    void collapsedTranscriptKeepsTheServicesText();
    void dashboardAndListTellTheSameAge();
    void recordingsKeepTheServicesOrder();
    void templateNotesInKeyOrder();
    void meetingTomorrowShowsItsTimeOnly();
    void filterMenuCarriesNoMark();
    void newFolderReachableWithManyFolders();
    void settingsSpeakOfThisDesktop();
    void failedRecordingShowsItsCard();
};

// Sam writes while the conversation is open: the thread's row shows the new
// last message, not the one it had when the list was loaded.
void TextsJourneys::threadPreviewFollowsTheOpenConversation()
{
    Journey j;
    j.launch();
    j.goTo(u"Messages"_s);
    j.clickText(u"Sam Rivera"_s);
    const QString first = u"Did you see the notes from the sync?"_s;
    QVERIFY(j.waitFor([&] { return j.textItems(first).size() >= 2; }, 10000)); // the row and the bubble

    const QString path = u"/dms/dm-1/messages"_s;
    const auto message = [](const QString &id, const QString &body) {
        return QJsonObject {{u"id"_s, id}, {u"thread_id"_s, u"dm-1"_s}, {u"sender_id"_s, u"user-sam"_s},
            {u"sender_name"_s, u"Sam Rivera"_s}, {u"body"_s, body},
            {u"created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    };
    j.fake.answer("GET", path,
        Reply::json(
            200, QJsonArray {message(u"dm-msg-1"_s, first), message(u"dm-msg-2"_s, u"Are you free at three?"_s)}));
    const auto preview = [&] {
        const QList<QQuickItem *> rows = namedTexts(j, u"lastMessage"_s);
        return rows.isEmpty() ? QString() : textOf(rows.constFirst());
    };
    QVERIFY2(j.waitFor([&] { return preview() == u"Are you free at three?"_s; }, 20000),
        qPrintable(u"the thread's row still says \"%1\""_s.arg(preview())));
}

// A segment corrected and saved keeps its new words in its row, while the
// collapsed card's preview stays the service's full text as it was sent.
void TextsJourneys::collapsedTranscriptKeepsTheServicesText()
{
    Journey j;
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitForText(u"AI Summary"_s, 10000));
    QQuickItem *page = j.named(u"pageScroll"_s);
    QVERIFY(j.scrollUntilShown(page, [&] { return j.named(u"preview"_s); }));
    QVERIFY(textOf(j.named(u"preview"_s)).startsWith(u"Thanks everyone for joining"_s));

    // The page may still be laying out its cards: the header is clicked once it is there and still.
    QVERIFY(j.scrollUntilShown(page, [&] { return j.named(u"transcriptHeader"_s); }));
    QVERIFY(Journey::comesToRest(j.named(u"transcriptHeader"_s)));
    j.clickNamed(u"transcriptHeader"_s);
    QVERIFY(j.waitFor([&] { return j.named(u"editToggle"_s) != nullptr; }, 10000));
    QVERIFY(Journey::comesToRest(j.named(u"editToggle"_s)));
    j.clickNamed(u"editToggle"_s);
    const auto editorShowing = [&](const QString &words) -> QQuickItem * {
        for (QQuickItem *item : j.textItems(words)) {
            if (item->objectName() == u"segmentEditor"_s)
                return item;
        }
        return nullptr;
    };
    const auto firstEditor = [&] { return editorShowing(u"Thanks everyone for joining"_s); };
    QVERIFY(j.scrollUntilShown(page, firstEditor));
    QQuickItem *editor = firstEditor();
    QVERIFY(Journey::comesToRest(editor));
    j.click(editor);
    j.key(Qt::Key_A, Qt::ControlModifier);
    j.type(u"Welcome, all of you."_s);
    QVERIFY(j.waitFor([&] { return textOf(editorShowing(u"Welcome, all of you."_s)) == u"Welcome, all of you."_s; }));

    QVERIFY(j.scrollUntilShown(page, [&] { return j.named(u"editToggle"_s); }));
    QVERIFY(Journey::comesToRest(j.named(u"editToggle"_s)));
    j.clickNamed(u"editToggle"_s); // "Done" saves
    const auto saved = [&] {
        for (const Request &r : j.fake.requests()) {
            if (r.method == "PATCH" && r.apiPath().startsWith("/recordings/rec-01/segments/"))
                return true;
        }
        return false;
    };
    QVERIFY2(j.waitFor(saved, 10000), "the edit was never sent");
    const auto editedRow = [&]() -> QQuickItem * {
        for (QQuickItem *item : j.textItems(u"Welcome, all of you."_s)) {
            if (item->objectName() != u"segmentEditor"_s)
                return item;
        }
        return nullptr;
    };
    QVERIFY2(j.scrollUntilShown(page, editedRow), "the saved row lost its new words");

    QVERIFY(j.scrollUntilShown(page, [&] { return j.named(u"transcriptHeader"_s); }));
    QVERIFY(Journey::comesToRest(j.named(u"transcriptHeader"_s)));
    j.clickNamed(u"transcriptHeader"_s);
    QVERIFY(j.scrollUntilShown(page, [&] { return j.named(u"preview"_s); }));
    const QString preview = textOf(j.named(u"preview"_s));
    QVERIFY2(preview.startsWith(u"Thanks everyone for joining"_s) && !preview.contains(u"Welcome, all of you."_s),
        qPrintable(u"the preview says \"%1\""_s.arg(preview.left(60))));
}

// The dashboard's recent list and the library's list say the same age for a
// recording, and both move on with the clock.
void TextsJourneys::dashboardAndListTellTheSameAge()
{
    Journey j;
    QList<QJsonObject> &recordings = j.demo.recordings();
    const qsizetype at = indexOfTitle(recordings, u"Weekly product sync"_s);
    QVERIFY(at >= 0);
    recordings[at].insert(u"created_at"_s, iso(j.now().addSecs(-2 * 3600 - 600)));
    j.launch();
    const QString title = u"Weekly product sync"_s;
    const auto dashboardAge = [&] {
        QQuickItem *item = j.textIn(u"recent"_s, title);
        if (!item || !item->parentItem())
            return QString();
        for (QQuickItem *sibling : item->parentItem()->childItems()) {
            if (sibling != item && !textOf(sibling).isEmpty())
                return textOf(sibling);
        }
        return QString();
    };
    const auto listAge = [&] { return nearbyText(j.textIn(u"recordingList"_s, title), u"dateText"_s); };
    QVERIFY2(j.waitFor([&] { return dashboardAge() == u"2 hours ago"_s && listAge() == u"2 hours ago"_s; }, 10000),
        qPrintable(u"dashboard \"%1\", list \"%2\""_s.arg(dashboardAge(), listAge())));

    j.advanceClock(3600);
    QVERIFY2(j.waitFor([&] { return dashboardAge() == u"3 hours ago"_s && listAge() == u"3 hours ago"_s; }, 30000),
        qPrintable(u"an hour on: dashboard \"%1\", list \"%2\""_s.arg(dashboardAge(), listAge())));
}

// The service lists three recordings of one day oldest first, ahead of the
// rest: the library keeps the service's order inside the day's group, and the
// dashboard's recent recordings read in the same order.
void TextsJourneys::recordingsKeepTheServicesOrder()
{
    Journey j;
    QList<QJsonObject> &recordings = j.demo.recordings();
    // The demo account lists its recordings as the service does, newest first.
    QVERIFY(std::is_sorted(recordings.cbegin(), recordings.cend(), [](const QJsonObject &a, const QJsonObject &b) {
        return QDateTime::fromString(a.value(u"created_at"_s).toString(), Qt::ISODate)
            > QDateTime::fromString(b.value(u"created_at"_s).toString(), Qt::ISODate);
    }));
    // Clear of midnight, so all three fall on one day.
    QDateTime base = j.now();
    if (base.time() < QTime(0, 15))
        base = base.addSecs(-20 * 60);
    const QStringList oldestFirst {
        u"Weekly product sync"_s, u"Customer interview: Dana"_s, u"Biology lecture 7: Cell respiration"_s};
    for (qsizetype n = 0; n < oldestFirst.size(); ++n) {
        const qsizetype at = indexOfTitle(recordings, oldestFirst.at(n));
        QVERIFY(at >= 0);
        QJsonObject r = recordings.takeAt(at);
        r.insert(u"created_at"_s, iso(base.addSecs(-60 * (3 - n))));
        recordings.insert(n, r);
    }
    j.launch();
    const auto top = [&](const QString &in, const QString &title) {
        QQuickItem *item = j.textIn(in, title);
        return item ? item->mapToScene({}).y() : -1.0;
    };
    const auto inOrder = [&](const QString &in) {
        return top(in, oldestFirst.at(0)) >= 0 && top(in, oldestFirst.at(0)) < top(in, oldestFirst.at(1))
            && top(in, oldestFirst.at(1)) < top(in, oldestFirst.at(2));
    };
    // The rows are laid out a moment after they show; an order that is
    // wrong stays wrong.
    QVERIFY2(
        j.waitFor([&] { return inOrder(u"recordingList"_s); }, 10000), "the list does not keep the service's order");
    QVERIFY2(j.waitFor([&] { return inOrder(u"recent"_s); }, 10000),
        "the dashboard's recent recordings are not in the list's order");
}

// The notes' sections come in the order of their keys, not the template's
// (Summary, Decisions, Action items).
void TextsJourneys::templateNotesInKeyOrder()
{
    Journey j;
    j.launch();
    j.goTo(u"Templates"_s);
    clickSettled(j, u"Meeting notes"_s);
    j.clickNamed(u"recordingPicker"_s);
    j.clickText(u"Weekly product sync"_s);
    j.clickText(u"Generate Meeting notes"_s);
    QVERIFY(j.waitForText(u"Ship by the end of the month"_s, 10000));
    QQuickItem *page = j.named(u"templateGrid"_s);
    QVERIFY(page);
    QVERIFY(j.scrollUntilShown(page, [&] { return j.textItem(u"The team agreed on a delivery date."_s); }));
    QStringList headings;
    for (QQuickItem *item : namedTexts(j, u"blockHeading"_s))
        headings << textOf(item);
    QCOMPARE(headings, (QStringList {u"Action Items"_s, u"Decisions"_s, u"Summary"_s}));
}

// A meeting tomorrow shows its start time alone, as one today would.
void TextsJourneys::meetingTomorrowShowsItsTimeOnly()
{
    Journey j;
    j.launch();
    j.goTo(u"Live Transcription"_s);
    QVERIFY2(j.waitForText(u"1:1 with Sam"_s, 10000), "the calendar's meetings never showed");
    QString label = nearbyText(j.textItem(u"1:1 with Sam"_s), u"startLabel"_s);
    label.replace(QChar(0x202F), u' ');
    QVERIFY2(QRegularExpression(u"^\\d{1,2}:\\d{2}( [AP]M)?$"_s).match(label).hasMatch(),
        qPrintable(u"the meeting tomorrow says \"%1\""_s.arg(label)));
}

// The filter menu lists the use cases without marking any, before and after a
// choice; choosing one filters the list.
void TextsJourneys::filterMenuCarriesNoMark()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitFor([&] { return j.textIn(u"recordingList"_s, u"Weekly product sync"_s) != nullptr; }, 10000));
    const auto marked = [&](const QString &entry) {
        QQuickItem *item = menuEntry(j, entry);
        return item && Journey::onScreen(descendant(item, u"menuItemCheck"_s));
    };
    j.clickNamed(u"filterButton"_s);
    // The use cases come into the menu a moment after its first entry.
    QVERIFY(j.waitFor(
        [&] { return menuEntry(j, u"All use cases"_s) != nullptr && menuEntry(j, u"Interview"_s) != nullptr; }));
    QVERIFY(!marked(u"All use cases"_s));
    QVERIFY(!marked(u"Interview"_s));
    QVERIFY(Journey::comesToRest(menuEntry(j, u"Interview"_s)));
    j.click(menuEntry(j, u"Interview"_s));
    QVERIFY(j.waitFor([&] { return menuEntry(j, u"All use cases"_s) == nullptr; }));
    QVERIFY(j.waitFor([&] { return j.textIn(u"recordingList"_s, u"Weekly product sync"_s) == nullptr; }));

    j.clickNamed(u"filterButton"_s);
    QVERIFY(j.waitFor([&] { return menuEntry(j, u"Interview"_s) != nullptr; }));
    QVERIFY(!marked(u"Interview"_s));
    QVERIFY(!marked(u"All use cases"_s));
}

// With more folders than the strip has room for, the wheel brings the last
// folder and "New Folder", the strip's last item, into view.
void TextsJourneys::newFolderReachableWithManyFolders()
{
    Journey j;
    for (int n = 0; n < 14; ++n)
        j.demo.folders().append(
            QJsonObject {{u"id"_s, u"folder-many-%1"_s.arg(n)}, {u"name"_s, u"Project folder %1"_s.arg(n)}});
    j.launch();
    QVERIFY(j.waitForText(u"Work"_s, 10000)); // the account's first folder
    QVERIFY(j.scrollUntilShown(j.named(u"folderBar"_s), [&] { return j.textItem(u"Project folder 13"_s); }));
    QVERIFY(j.scrollUntilShown(j.named(u"folderBar"_s), [&] {
        QQuickItem *newFolder = j.named(u"newFolder"_s);
        return newFolder && Journey::onScreen(newFolder) ? newFolder : nullptr;
    }));
    j.click(j.named(u"newFolder"_s));
    QVERIFY2(j.waitForText(u"Folder name"_s), "\"New Folder\" opened nothing");
}

// Settings speak of what this desktop has: no menu bar of another system's,
// and without a status area the quick recorder is found in the Record menu
// and with the hot key.
void TextsJourneys::settingsSpeakOfThisDesktop()
{
    Journey j;
    j.launch();
    j.goTo(u"Settings"_s);
    QQuickItem *layer = j.named(u"sectionLayer"_s);
    QVERIFY(layer);
    const bool statusArea = QSystemTrayIcon::isSystemTrayAvailable();
    const QString where = statusArea ? u"tray"_s : u"Record menu"_s;
    // The drawn text inside the General card that mentions `words`.
    const auto says = [&](const QString &words) -> QQuickItem * {
        for (QQuickItem *item : j.textItems(words)) {
            for (QQuickItem *p = item; p; p = p->parentItem()) {
                if (p->objectName() == u"generalCard"_s)
                    return item;
            }
        }
        return nullptr;
    };
    QVERIFY(j.scrollUntilShown(layer, [&] { return j.named(u"launchAtLoginToggle"_s); }));
    QVERIFY2(j.scrollUntilShown(layer, [&] { return says(where); }),
        qPrintable(u"the login setting never names the %1"_s.arg(where)));
    QVERIFY(j.scrollUntilShown(layer, [&] { return says(u"Super+Shift+R"_s); }));
    // Every card, top to bottom: nothing names a menu bar.
    for (const QString &name : {u"systemAudioCard"_s, u"calendarCard"_s, u"consentCard"_s}) {
        if (!j.scrollUntilShown(
                layer, [&] { return j.named(name); }, 80))
            continue; // a card the account does not show
        QVERIFY2(j.textItems(u"menu-bar"_s).isEmpty(), qPrintable(textOf(j.textItems(u"menu-bar"_s).value(0))));
    }
}

// A recording the service could not process shows the failure card: its
// heading and its button.
void TextsJourneys::failedRecordingShowsItsCard()
{
    Journey j;
    j.launch();
    const QString title = u"Voice memo that failed"_s;
    QVERIFY(j.waitFor([&] { return j.named(u"recordingList"_s) != nullptr; }, 10000));
    QVERIFY(j.scrollUntilShown(j.named(u"recordingList"_s), [&] { return j.textIn(u"recordingList"_s, title); }));
    QQuickItem *card = j.textIn(u"recordingList"_s, title);
    QVERIFY(Journey::comesToRest(card));
    j.click(j.textIn(u"recordingList"_s, title));
    QVERIFY(j.waitForText(u"Processing failed"_s, 10000));
    QVERIFY(j.textItem(u"Retry processing"_s));
    // The card is the page's own: the reason the service stored is not added.
    QVERIFY(!j.textItem(u"The audio file was empty."_s));
}

QUILLET_JOURNEY_MAIN(TextsJourneys)
#include "tst_texts.moc"
