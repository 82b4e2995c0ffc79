// The recording page in a window over the fake service: which sections and
// actions show in each state of a recording, and what its buttons do.
#include "../content/ToneFile.h"
#include "content/AudioPlayerModel.h"
#include "content/SoundServerPlayback.h"
#include "content/TranscriptSegmentsModel.h"
#include "DetailTestSupport.h"
#include "ItemTree.h"
#include "TestTime.h"

#include "detail/RecordingDetailModel.h"
#include "detail/RecordingDetailPage.h"
#include "design/Format.h"
#include "design/SingletonInstance.h"
#include "design/TextSlices.h"
#include "platform/AudioOutput.h"
#include "content/TranscriptSectionModel.h"
#include "service/HttpTransfer.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <QAccessible>
#include <QFont>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtMath>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct ViewFixture
{
    SessionFixture session;
    QQuickView view;

    ViewFixture(int orgs = 0)
    {
        session.signInThroughRestore(QStringLiteral("Ada Lovelace"), orgs);
        SingletonInstance<AppState>::install(session.state.get());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(900, 1400);
    }
    ~ViewFixture() { SingletonInstance<AppState>::install(nullptr); }

    /// `made` runs once the page is made, before it shows.
    bool show(const QVariantMap &properties = {{"recordingId", "r1"}}, const std::function<void()> &made = {})
    {
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingDetailView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        if (made)
            made();
        page()->setPauseScale(0.02);
        page()->setPollInterval(20ms);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    /// The library with recording r1 to choose, which continues r0.
    bool showLibrary()
    {
        serveReadyRecording(session.fake, {{"continues_recording_id", "r0"}});
        session.fake.answer(
            "GET", "/recordings/r0", Reply::json(200, recordingJson("r0", "ready", {{"title", "Part one"}})));
        session.fake.answer(
            "GET", "/recordings", Reply::json(200, QJsonObject {{"items", QJsonArray {}}, {"total", 0}}));
        session.fake.answer("GET", "/folders", Reply::json(200, QJsonArray {}));
        view.setInitialProperties({{"recordingPane", QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingPane.qml"))}});
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/library/LibraryView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    RecordingDetailPage *page() const
    {
        return qobject_cast<RecordingDetailPage *>(view.rootObject()->property("page").value<QObject *>());
    }
    /// The first item of that name, searched in the visual tree too (delegates).
    QQuickItem *item(const char *name) const { return itemNamed(view.rootObject(), QLatin1String(name)); }
    /// Every item of that name in the visual tree (delegates included).
    QList<QQuickItem *> named(const char *name) const { return itemsInTree(view.rootObject(), QLatin1String(name)); }
    bool shows(const char *name) const { return isDrawn(item(name)); }
    QString text(const char *name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    /// The text of the first item of that name on screen: a list keeps rows
    /// that left it, hidden, for reuse.
    QString shownText(const char *name) const
    {
        for (QQuickItem *i : named(name)) {
            if (i->isVisible())
                return i->property("text").toString();
        }
        return QStringLiteral("<none shown: %1>").arg(QLatin1String(name));
    }
    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("QUILLET_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(300);
            view.grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

/// Clicks `button` as a user does: a press and a release of the mouse at its
/// centre. It must be drawn, enabled and inside the window, and the click
/// must reach it rather than an item over it.
void click(QQuickItem *button)
{
    QVERIFY(button);
    const QString name = button->objectName();
    // Laid out since the last change, so the item is where it shows.
    QQuickWindow *window = button->window();
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY2(isDrawn(button), qPrintable(name + QStringLiteral(" is not drawn")));
    QVERIFY2(button->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QVERIFY2(QRectF(QPointF(), window->size()).contains(centre),
        qPrintable(name + QStringLiteral(" is outside the window")));
    QSignalSpy clicked(button, SIGNAL(clicked()));
    QVERIFY(clicked.isValid());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    QVERIFY2(clicked.count() == 1, qPrintable(name + QStringLiteral(" did not take the click")));
}

/// A page 800 high of `items` action items above an open transcript of 300
/// segments, "Point <i>" each but "The needle is here." at `needle`, with
/// every row in.
void showLongPage(ViewFixture &f, int items, int needle = -1)
{
    serveReadyRecording(f.session.fake);
    QJsonArray itemList;
    QJsonArray segments;
    for (int i = 0; i < items; ++i)
        itemList.append(itemJson("a" + QString::number(i), false));
    for (int i = 0; i < 300; ++i) {
        segments.append(QJsonObject {{"id", "s" + QString::number(i)}, {"speaker_label", "SPEAKER_0"},
            {"start_time", i * 3.0}, {"end_time", i * 3.0 + 3},
            {"text", i == needle ? QStringLiteral("The needle is here.") : "Point " + QString::number(i)}});
    }
    QJsonObject transcript = transcriptJson();
    transcript.insert(QStringLiteral("segments"), segments);
    f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson(itemList)));
    QVERIFY(f.show());
    f.view.resize(900, 800);
    QQuickItem *page = f.item("pageScroll");
    QVERIFY(page);
    QTRY_COMPARE(f.page()->model()->actionItemRows()->rowCount(), items);
    // Opened once the summary above it is made, as one opens it where it
    // shows: opened at once, its rows would be made at the top of the page.
    QTRY_VERIFY(f.shows("summaryGroup"));
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    TranscriptSectionModel *section = nullptr;
    QTRY_VERIFY((section = page->property("section").value<TranscriptSectionModel *>()));
    QTRY_COMPARE(section->segments()->rowCount(), 300);
    QTRY_COMPARE(page->height(), 800.0 - f.item("actionsBar")->height()); // the window system resizes in its own time
    f.view.grabWindow();
}

/// Draws the page list's window, which lays the list out, and waits for the
/// rows that came into view: the list makes them a few at a time.
bool layOutRows(QQuickView &view, QObject *list)
{
    view.grabWindow();
    return QTest::qWaitFor(
        [list] {
            QVariant making;
            return QMetaObject::invokeMethod(list, "makingRows", Q_RETURN_ARG(QVariant, making)) && !making.toBool();
        },
        test::within(5000));
}

} // namespace

class DetailViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A QML warning of the page's own files (a broken binding, an unknown type) fails the test.
    // The page's own files and the rows it shows from content (a row
    // reused for another kind of row must never see that kind's data).
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quillet/(detail|content)/"))); }
    void readyRecording();
    void processingRecordingShowsTheChecklistThenTheContent();
    void failedRecording();
    void retryProcessingRunsToReady();
    void loadFailureAndTryAgain();
    void continuationBanners();
    void askPanel();
    void closedWindowStopsThePageAndShownAgainStartsIt_data();
    void closedWindowStopsThePageAndShownAgainStartsIt();
    void highlightsLoadEachTimeThePageStarts();
    void actionItemsCard();
    void commentsCard();
    void renameAndDelete();
    void playerLoadsWithThePage();
    void transcriptCardDoesNotWaitForTheSummary();
    void playAfterALongPauseGoesOnFromAFreshAddress_data();
    void playAfterALongPauseGoesOnFromAFreshAddress();
    void refusedRenameAndCalendarAreToldByTheirAction();
    void commentTimeRunsFromItsWriting();
    void accessibleNamesOfServiceTextsAreCut();
    void hugeSummaryShowsEveryCard();
    void serviceTextsAreBoundedBeforeLayout_data();
    void serviceTextsAreBoundedBeforeLayout();
    void libraryOpensOnePagePerSelection();
    void libraryShowsTheChoiceInAPageMadeAhead();
    void partsBelowShowWithTheRecording_data();
    void partsBelowShowWithTheRecording();
    void longTranscriptScrollsWithThePage_data();
    void longTranscriptScrollsWithThePage();
    void longCardListsChangeOneRowInPlace_data();
    void longCardListsChangeOneRowInPlace();
    void cardsBelowTheFirstScreenAreMadeWhenReached();
    void searchShowsTheFirstMatch();
    void searchTakesRowsMadeAsTheSearchOpened();
    void searchKeepsTheRowsOnScreenThatStillMatch();
    void searchShowsAMatchFarIntoALongSegment();
    void longCommentsAndTranscriptTextsAreShownWhole_data();
    void longCommentsAndTranscriptTextsAreShownWhole();
    void screenReaderIsToldWhereRowsAre();
};

void DetailViewTest::readyRecording()
{
    ViewFixture f(2);
    serveReadyRecording(f.session.fake, {{"shared_org_id", "o1"}});
    f.session.fake.answer("GET", "/recordings/r1/comments",
        Reply::json(200,
            QJsonArray {commentJson("c1", "u1", "ada", "Looks <b>right</b>."),
                commentJson("c2", "u2", QJsonValue::Undefined, "Agreed")}));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("header"));
    QCOMPARE(f.text("recordingTitle"), QStringLiteral("Weekly sync"));
    // The pencil sits right after the title, not at the far edge of the line.
    // Measured once the pencil's drawing has loaded and the line is laid out again.
    QQuickItem *title = f.item("recordingTitle");
    const auto gap = [&] {
        const qreal titleEnd = title->mapToScene({title->property("contentWidth").toReal(), 0}).x();
        return f.item("renameButton")->mapToScene({}).x() - titleEnd;
    };
    QTRY_VERIFY2(gap() >= 0 && gap() <= 8, qPrintable(QString::number(gap())));
    QTRY_VERIFY(f.shows("durationFact"));
    QVERIFY(!f.shows("continuationBanners"));
    // The player card loads its audio once it is on screen.
    auto *player = f.view.rootObject()->findChild<AudioPlayerModel *>();
    QVERIFY(player);
    QTRY_VERIFY(f.shows("playerSection"));
    QTRY_VERIFY(player->hasPlayer());
    QTRY_VERIFY(f.shows("askPanel"));
    QTRY_VERIFY(f.shows("summaryGroup"));
    QTRY_VERIFY(f.shows("disclaimer"));
    QVERIFY(!f.shows("processingFailure"));
    // Every action of a ready recording with workspaces, once the page has made them.
    QTRY_VERIFY(f.shows("regenerateSummary"));
    QTRY_VERIFY(f.shows("publicLinkButton"));
    QCOMPARE(f.text("publicLinkButton"), QStringLiteral("Public Link"));
    QTRY_VERIFY(f.shows("workspaceButton"));
    click(f.item("workspaceButton"));
    QObject *menu = f.view.rootObject()->findChild<QObject *>(QStringLiteral("workspaceMenu"));
    QTRY_VERIFY(menu->property("opened").toBool());
    QCOMPARE(menu->property("count").toInt(), 3); // two workspaces, then "Stop sharing"
    // The check mark goes to the workspace the recording is shared with.
    QStringList symbols;
    for (int i = 0; i < 2; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        QVERIFY(entry);
        symbols << entry->property("symbol").toString();
    }
    QCOMPARE(symbols, QStringList({"person.3", "checkmark"}));
    QVERIFY(f.view.rootObject()->findChild<QObject *>(QStringLiteral("stopSharing"))->property("visible").toBool());
    f.shoot(QStringLiteral("detail-workspaces"));
    QMetaObject::invokeMethod(menu, "close");
    // Share offers the link in a menu that opens under its button.
    QQuickItem *shareButton = f.item("shareButton");
    click(shareButton);
    QObject *shareMenu = f.view.rootObject()->findChild<QObject *>(QStringLiteral("shareMenu"));
    QTRY_VERIFY(shareMenu->property("opened").toBool());
    auto *shareItems = shareMenu->property("contentItem").value<QQuickItem *>();
    QVERIFY(shareItems->mapToScene({}).y() >= shareButton->mapToScene({0, shareButton->height()}).y() - 1);
    QMetaObject::invokeMethod(shareMenu, "close");
    // The checklist holds a moment, complete, then gives way.
    QTRY_VERIFY(!f.shows("processingSteps"));
    QTRY_COMPARE(f.page()->comments().size(), 2);
    f.shoot(QStringLiteral("detail-ready"));

    f.session.fake.answer("POST", "/recordings/r1/email-summary",
        Reply::json(200, QJsonObject {{"delivered", true}, {"to", "ada@example.com"}}));
    f.page()->setPauseScale(1);
    click(f.item("emailSummary"));
    QTRY_COMPARE(f.text("toastText"), QStringLiteral("Summary emailed to ada@example.com"));
    QTRY_VERIFY(f.shows("toast"));
    f.shoot(QStringLiteral("detail-toast"));
}

void DetailViewTest::processingRecordingShowsTheChecklistThenTheContent()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("GET", "/recordings/r1",
        Reply::json(200, recordingJson("r1", "transcribing", {{"transcript_status", "running"}})));
    // Held until the page has been checked with the loaded status.
    auto statusHeld = std::make_unique<QObject>();
    f.session.fake.answerOnce(
        "GET", "/recordings/r1/status", Reply::json(200, statusJson("summarizing")).heldUntil(statusHeld.get()));
    f.session.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("ready")).after(300ms));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("processingSteps"));
    // The actions the status allows are made with the bar; the others never are.
    QTRY_VERIFY(f.shows("emailSummary"));
    QVERIFY(!f.shows("askPanel"));
    QVERIFY(!f.shows("regenerateSummary"));
    QVERIFY(!f.shows("publicLinkButton"));
    QVERIFY(!f.shows("workspaceButton"));
    QCOMPARE(f.item("statusPill")->property("status").toString(), QStringLiteral("transcribing"));
    f.shoot(QStringLiteral("detail-processing"));
    statusHeld.reset();

    QTRY_VERIFY(f.shows("askPanel"));
    QTRY_VERIFY(f.shows("summaryGroup"));
    QTRY_VERIFY(f.shows("publicLinkButton"));
    QCOMPARE(f.item("statusPill")->property("status").toString(), QStringLiteral("ready"));
    QTRY_VERIFY(!f.shows("processingSteps"));
}

void DetailViewTest::failedRecording()
{
    ViewFixture f;
    // The reason the service keeps with the recording is not the card's text.
    f.session.fake.answer("GET", "/recordings/r1",
        Reply::json(200, recordingJson("r1", "failed", {{"error_message", "The audio file was empty."}})));
    f.session.fake.answer("POST", "/recordings/r1/process", Reply::error(409, "Audio is too short to process."));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("processingFailure"));
    QVERIFY(!f.shows("processingSteps"));
    QVERIFY(!f.shows("askPanel"));
    QVERIFY(!f.shows("playerSection"));
    // A recording that loads as failed shows the heading and the button alone.
    QVERIFY(!f.item("failureMessage")->isVisible());
    QCOMPARE(f.item("failureAction")->property("text").toString(), QStringLiteral("Retry processing"));

    click(f.item("processingFailure")->findChild<QQuickItem *>(QStringLiteral("failureAction")));
    QTRY_VERIFY(f.item("processingFailure")->findChild<QQuickItem *>(QStringLiteral("failureMessage"))->isVisible());
    QCOMPARE(f.item("processingFailure")->findChild<QQuickItem *>(QStringLiteral("failureMessage"))->property("text"),
        QVariant(QStringLiteral("Audio is too short to process.")));
    f.shoot(QStringLiteral("detail-failed"));
}

// "Retry processing" hides the failure card and shows the checklist in one
// go, then the checklist follows each status on a frame of its own.
void DetailViewTest::retryProcessingRunsToReady()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answerOnce("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "failed")));
    f.session.fake.answer("POST", "/recordings/r1/process", Reply::json(200, recordingJson("r1", "queued")));
    QStringList statuses {"queued", "transcribing", "summarizing", "ready"};
    QStringList shown;
    // The next status only once a frame has shown the current one.
    f.session.fake.route("GET", "/recordings/r1/status", [&](const Request &) {
        if (statuses.size() > 1 && !shown.isEmpty() && shown.last() == statuses.constFirst())
            statuses.removeFirst();
        return Reply::json(200, statusJson(statuses.constFirst()));
    });
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("processingFailure"));
    // The status each frame shows.
    QObject::connect(&f.view, &QQuickWindow::afterAnimating, &f.view, [&] {
        const QString status = f.page()->model()->statusText();
        if (shown.isEmpty() || shown.last() != status)
            shown << status;
    });
    // A frame shows the failure before the retry, however soon its answer comes.
    f.view.update();
    QTRY_COMPARE(shown, QStringList {"failed"});
    click(f.item("processingFailure")->findChild<QQuickItem *>(QStringLiteral("failureAction")));
    QTRY_VERIFY(f.shows("processingSteps"));
    QVERIFY(!f.shows("processingFailure"));
    QTRY_VERIFY_WITH_TIMEOUT(f.shows("askPanel"), 10000);
    QTRY_VERIFY(f.shows("summaryGroup"));
    QTRY_VERIFY(!f.shows("processingSteps"));
    QVERIFY(!f.shows("processingFailure"));
    QCOMPARE(shown, (QStringList {"failed", "queued", "transcribing", "summarizing", "ready"}));
}

void DetailViewTest::loadFailureAndTryAgain()
{
    ViewFixture f;
    f.session.fake.answerOnce("GET", "/recordings/r1", Reply::error(500, "The service is resting."));
    QVERIFY(f.show());
    QVERIFY(f.shows("loadingIndicator") || f.shows("loadFailure"));
    QTRY_VERIFY(f.shows("loadFailure"));
    QCOMPARE(f.text("loadFailureText"), QStringLiteral("The service is resting."));
    // Centred on the page, not hugging its leading edge.
    const auto middle = [](QQuickItem *i) { return i->mapToScene({i->width() / 2, 0}).x(); };
    QTRY_VERIFY(qAbs(middle(f.item("loadFailureText")) - middle(f.item("pageColumn"))) < 2);
    QVERIFY(qAbs(middle(f.item("loadRetry")) - middle(f.item("pageColumn"))) < 2);
    QVERIFY(!f.shows("actionsBar")); // no actions without a recording
    QVERIFY(!f.shows("comments"));
    f.shoot(QStringLiteral("detail-load-failed"));

    serveReadyRecording(f.session.fake);
    click(f.item("loadRetry"));
    QTRY_VERIFY(f.shows("header"));
    QVERIFY(!f.shows("loadFailure"));
    QTRY_VERIFY(f.shows("actionsBar"));
}

void DetailViewTest::continuationBanners()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake, {{"continues_recording_id", "r0"}, {"continued_by_recording_id", "r2"}});
    QVERIFY(f.show({{"recordingId", "r1"}, {"canSelectRecording", true}}));
    QTRY_VERIFY(f.shows("continuationBanners"));
    QSignalSpy select(f.view.rootObject(), SIGNAL(selectRecording(QString)));
    click(f.item("earlierPartBanner"));
    click(f.item("laterPartBanner"));
    QCOMPARE(select.count(), 2);
    QCOMPARE(select.at(0).at(0).toString(), QStringLiteral("r0"));
    QCOMPARE(select.at(1).at(0).toString(), QStringLiteral("r2"));
    f.shoot(QStringLiteral("detail-continuation"));

    // Without a way to open another recording the notes are shown disabled.
    ViewFixture g;
    serveReadyRecording(g.session.fake, {{"continues_recording_id", "r0"}});
    QVERIFY(g.show());
    QTRY_VERIFY(g.shows("earlierPartBanner"));
    QVERIFY(!g.shows("laterPartBanner"));
    QVERIFY(!g.item("earlierPartBanner")->isEnabled());
}

void DetailViewTest::askPanel()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("POST", "/recordings/r1/ask",
        Reply::json(200, QJsonObject {{"answer", ""}, {"found", false}, {"citations", QJsonArray {}}}));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("askPanel"));
    QQuickItem *field = f.item("questionField");
    QVERIFY(!f.item("askButton")->isEnabled());
    field->setProperty("text", QStringLiteral(" \t "));
    QMetaObject::invokeMethod(field, "textEdited");
    QVERIFY(!f.item("askButton")->isEnabled());
    field->setProperty("text", QStringLiteral("Did we pick a date?"));
    QMetaObject::invokeMethod(field, "textEdited");
    QTRY_VERIFY(f.item("askButton")->isEnabled());
    click(f.item("askButton"));
    QTRY_VERIFY(f.shows("answerBox"));
    QCOMPARE(f.text("answerText"), QStringLiteral("I couldn't find that in this recording."));
    QVERIFY(!f.shows("askError"));
    f.shoot(QStringLiteral("detail-ask"));

    // A long answer is shown whole, laid out a piece at a time.
    const QString longAnswer = QStringLiteral("word ").repeated(20000);
    f.session.fake.answer("POST", "/recordings/r1/ask",
        Reply::json(200, QJsonObject {{"answer", longAnswer}, {"found", true}, {"citations", QJsonArray {}}}));
    click(f.item("askButton"));
    QTRY_COMPARE(f.page()->model()->answer()->answer, longAnswer);
    QQuickItem *answer = f.item("answerText");
    QTRY_VERIFY_WITH_TIMEOUT(answer->property("complete").toBool(), within(10000));
    QCOMPARE(longTextShown(answer), longAnswer);
}

// Closing the window takes the page off screen as leaving it does: the
// status poll stops and the player lets go of its audio. Shown again, the
// page starts again and the player loads the audio anew.
void DetailViewTest::closedWindowStopsThePageAndShownAgainStartsIt_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("window closed") << false;
    // Another screen over it (Live Transcription over the library) hides it.
    QTest::newRow("page hidden") << true;
}

void DetailViewTest::closedWindowStopsThePageAndShownAgainStartsIt()
{
    QFETCH(bool, hidden);
    ViewFixture f(1);
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")));
    f.session.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson("transcribing")));
    QVERIFY(f.show());
    auto *player = f.view.rootObject()->findChild<AudioPlayerModel *>();
    QVERIFY(player);
    QTRY_VERIFY(player->hasPlayer());
    QTRY_VERIFY(countOf(f.session.fake, "GET /recordings/r1/status") >= 2);
    QTRY_COMPARE(countOf(f.session.fake, "GET /recordings/r1/comments"), 1);
    // No transcript yet: no highlights are asked for.
    QCOMPARE(countOf(f.session.fake, "GET /recordings/r1/highlights"), 0);

    if (hidden)
        f.view.rootObject()->setVisible(false);
    else
        f.view.close();
    QTRY_VERIFY(!player->hasPlayer());
    // A status request under way as the window closed ends.
    QTRY_COMPARE(HttpTransfer::exchangesEnded(), HttpTransfer::exchangesBegun());
    // Nothing more is sent. Counted where requests begin, not where the fake
    // reads them: on a busy machine the fake may read the one that ended
    // only now.
    const quint64 begun = HttpTransfer::exchangesBegun();
    QTest::qWait(100); // five poll intervals
    QCOMPARE(HttpTransfer::exchangesBegun(), begun);
    f.session.fake.clearRequests();

    if (hidden) {
        f.view.rootObject()->setVisible(true);
    } else {
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    }
    QTRY_COMPARE(countOf(f.session.fake, "GET /recordings/r1/comments"), 1);
    QCOMPARE(countOf(f.session.fake, "GET /recordings/r1"), 1);
    QCOMPARE(countOf(f.session.fake, "GET /orgs"), 1);
    QTRY_VERIFY(countOf(f.session.fake, "GET /recordings/r1/status") >= 2);
    QTRY_VERIFY(player->hasPlayer());
    QTRY_VERIFY(f.shows("workspaceButton"));
}

// The transcript's highlights are asked for as its card shows, and again
// each time the page comes back on screen, when the list may have changed.
void DetailViewTest::highlightsLoadEachTimeThePageStarts()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("GET", "/recordings/r1/highlights", Reply::json(200, QJsonArray {}));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("transcriptSection"));
    QTRY_COMPARE(countOf(f.session.fake, "GET /recordings/r1/highlights"), 1);
    auto *section = f.item("pageScroll")->property("section").value<TranscriptSectionModel *>();
    QVERIFY(section);
    QVERIFY(section->highlights().isEmpty());

    f.view.close();
    f.session.fake.answer("GET", "/recordings/r1/highlights",
        Reply::json(200,
            QJsonArray {QJsonObject {{"id", "h1"}, {"recording_id", "r1"}, {"user_id", "u1"}, {"start_time", 0.0},
                {"end_time", 4.0}, {"text", "Hello"}, {"created_at", "2026-03-04T15:05:00Z"}}}));
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QTRY_COMPARE(countOf(f.session.fake, "GET /recordings/r1/highlights"), 2);
    QTRY_COMPARE(section->highlights().size(), 1);
}

// The action items card as the page builds it: each row shows its item's
// state, owner and due hint and acts on its own item; the field below sends
// its text, is cleared once the item is added, keeps the text when the add
// fails, and sends nothing for a blank text.
void DetailViewTest::actionItemsCard()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonObject owned = itemJson("a", true);
    owned.insert(QStringLiteral("owner"), QStringLiteral("Ann"));
    QJsonObject due = itemJson("b");
    due.insert(QStringLiteral("due_hint"), QString());
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson({owned, due, itemJson("c")})));
    QVERIFY(f.show());
    // The drawn items of that name, top to bottom.
    const auto drawn = [&f](const char *name) {
        QList<QQuickItem *> out;
        for (QQuickItem *i : f.named(name)) {
            if (isDrawn(i))
                out << i;
        }
        std::sort(out.begin(), out.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return out;
    };
    const auto texts = [&] {
        QStringList out;
        for (QQuickItem *t : drawn("itemText"))
            out << t->property("text").toString()
                    + (t->property("font").value<QFont>().strikeOut() ? u" (done)"_qs : QString());
        return out;
    };
    QTRY_COMPARE(texts(), (QStringList {"Item a (done)", "Item b", "Item c"}));
    const QList<QQuickItem *> metas = drawn("meta");
    QCOMPARE(metas.size(), 2);
    QVERIFY(metas.at(0)->property("hasOwner").toBool() && !metas.at(0)->property("hasDue").toBool());
    QVERIFY2(!metas.at(1)->property("hasOwner").toBool() && metas.at(1)->property("hasDue").toBool(),
        "an empty due hint still shows");
    QVERIFY(metas.at(1)->mapToScene({}).y() < drawn("itemText").at(2)->mapToScene({}).y());

    // A row's toggle and delete act on its own item.
    f.session.fake.answer("PATCH", "/recordings/r1/action-items/b", Reply::json(200, itemJson("b", true)));
    f.session.fake.answer("DELETE", "/recordings/r1/action-items/a", Reply::empty(204));
    click(drawn("toggle").at(1));
    QTRY_COMPARE(texts(), (QStringList {"Item a (done)", "Item b (done)", "Item c"}));
    click(drawn("delete").at(0));
    QTRY_COMPARE(texts(), (QStringList {"Item b (done)", "Item c"}));
    QTRY_COMPARE(countOf(f.session.fake, u"DELETE /recordings/r1/action-items/a"_qs), 1);
    QTRY_COMPARE(countOf(f.session.fake, u"PATCH /recordings/r1/action-items/b"_qs), 1);
    QCOMPARE(
        f.session.fake.requests().at(callsOf(f.session.fake).indexOf(u"PATCH /recordings/r1/action-items/b"_qs)).json(),
        QJsonValue(QJsonObject {{"done", true}}));

    // A blank text offers no button and sends nothing.
    QTRY_VERIFY(f.shows("newItemField"));
    QQuickItem *field = f.item("newItemField");
    QVERIFY(!f.shows("addButton"));
    const auto typeInto = [field](const QString &text) {
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "textEdited");
    };
    typeInto(u" \t  "_qs);
    QVERIFY(!f.shows("addButton"));
    QMetaObject::invokeMethod(field, "accepted");

    // A failed add keeps the text and says so; the field waits while it runs.
    f.session.fake.answer("POST", "/recordings/r1/action-items", Reply::error(500, "no").after(300ms));
    typeInto(u"Call Bob"_qs);
    QTRY_VERIFY(f.shows("addButton"));
    click(f.item("addButton"));
    QVERIFY(!field->isEnabled());
    QTRY_VERIFY(f.shows("addError"));
    QVERIFY(field->isEnabled());
    QCOMPARE(field->property("text").toString(), u"Call Bob"_qs);
    QCOMPARE(texts(), (QStringList {"Item b (done)", "Item c"}));

    // Trying again once the service takes it: the item shows and the field empties.
    f.session.fake.answer("POST", "/recordings/r1/action-items",
        Reply::json(200, QJsonObject {{"id", "d"}, {"text", "Call Bob"}, {"done", false}}));
    QMetaObject::invokeMethod(field, "accepted");
    QTRY_COMPARE(texts(), (QStringList {"Item b (done)", "Item c", "Call Bob"}));
    QTRY_COMPARE(field->property("text").toString(), QString());
    QVERIFY(!f.shows("addError"));
    QCOMPARE(countOf(f.session.fake, u"POST /recordings/r1/action-items"_qs), 2);
    QCOMPARE(f.session.fake.lastRequest().json(), QJsonValue(QJsonObject {{"text", "Call Bob"}}));

    // With no items left the card keeps its heading and the field.
    f.session.fake.answer("DELETE", "/recordings/r1/action-items/:item", Reply::empty(204));
    while (!drawn("delete").isEmpty()) {
        const qsizetype before = drawn("delete").size();
        click(drawn("delete").constFirst());
        QTRY_COMPARE(drawn("delete").size(), before - 1);
    }
    QVERIFY(f.shows("actionItemsSection"));
    QVERIFY(f.shows("newItemField"));
    QVERIFY(!f.shows("addButton"));
}

void DetailViewTest::commentsCard()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("GET", "/recordings/r1/comments", Reply::error(500, "no"));
    QVERIFY(f.show());
    QSignalSpy loaded(f.page(), &RecordingDetailPage::commentsChanged);
    QVERIFY(loaded.wait());
    // A failed load reads as a recording without comments.
    QTRY_VERIFY(f.shows("comments"));
    QTRY_VERIFY(f.shows("noComments"));
    QCOMPARE(f.text("noComments"), QStringLiteral("No comments yet."));
    QVERIFY(f.page()->comments().isEmpty());
    QVERIFY(!f.item("postComment")->isEnabled());

    f.session.fake.answer("POST", "/recordings/r1/comments", Reply::json(201, commentJson("c9", "u1", "Ada", "Hi")));
    f.page()->setCommentText(QStringLiteral("Hi"));
    QTRY_VERIFY(f.item("postComment")->isEnabled());
    click(f.item("postComment"));
    QTRY_COMPARE(f.page()->comments().size(), 1);
    QTRY_VERIFY(!f.shows("noComments"));
    // The page's rows are made as they come into view: the comments are at its end.
    QMetaObject::invokeMethod(f.item("pageScroll"), "positionViewAtEnd");
    QTRY_COMPARE(f.text("commentBody"), QStringLiteral("Hi"));
    QCOMPARE(f.shownText("avatarLetter"), QStringLiteral("A"));
    QVERIFY(f.shows("deleteComment"));
    QCOMPARE(f.item("commentComposer")->property("text").toString(), QString());

    // A name that starts outside the basic plane keeps its whole first character.
    f.session.fake.answer("DELETE", "/recordings/r1/comments/c9", Reply::empty(204));
    click(f.item("deleteComment"));
    QTRY_VERIFY(f.shows("noComments"));
    const QString smiling = QString::fromUtf8("\xF0\x9F\x98\x80");
    f.session.fake.answer(
        "POST", "/recordings/r1/comments", Reply::json(201, commentJson("c10", "u1", smiling + " Bo", "Yo")));
    f.page()->setCommentText(QStringLiteral("Yo"));
    QTRY_VERIFY(f.item("postComment")->isEnabled());
    click(f.item("postComment"));
    QTRY_VERIFY(!f.shows("noComments"));
    QMetaObject::invokeMethod(f.item("pageScroll"), "positionViewAtEnd");
    QTRY_COMPARE(f.shownText("avatarLetter"), smiling);

    // A long author name is cut short inside the card; the time stays beside it.
    f.session.fake.answer("DELETE", "/recordings/r1/comments/c10", Reply::empty(204));
    click(f.item("deleteComment"));
    QTRY_VERIFY(f.shows("noComments"));
    const QString longName = QStringLiteral("Bartholomew ").repeated(30);
    f.session.fake.answer(
        "POST", "/recordings/r1/comments", Reply::json(201, commentJson("c11", "u1", longName, "Long")));
    f.page()->setCommentText(QStringLiteral("Long"));
    QTRY_VERIFY(f.item("postComment")->isEnabled());
    click(f.item("postComment"));
    QTRY_VERIFY(!f.shows("noComments"));
    QMetaObject::invokeMethod(f.item("pageScroll"), "positionViewAtEnd");
    QTRY_COMPARE(f.shownText("commentBody"), QStringLiteral("Long"));
    QQuickItem *row = nullptr;
    for (QQuickItem *candidate : f.named("commentRow")) {
        if (candidate->isVisible())
            row = candidate;
    }
    QVERIFY(row);
    QQuickItem *name = itemNamed(row, QLatin1String("authorName"));
    QQuickItem *time = itemNamed(row, QLatin1String("commentTime"));
    QVERIFY(name && time);
    QTRY_VERIFY(name->property("truncated").toBool());
    const auto right = [](QQuickItem *i) { return i->mapToScene({i->width(), 0}).x(); };
    QVERIFY(time->width() > 0 && !time->property("text").toString().isEmpty());
    QVERIFY2(right(name) <= time->mapToScene({0, 0}).x(), "the name runs into the time");
    QVERIFY2(right(time) <= right(row) + 0.5, "the time is pushed past the card");
    f.shoot(QStringLiteral("comment-long-author"));
}

void DetailViewTest::renameAndDelete()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("header"));

    click(f.item("renameButton"));
    QObject *dialog = f.view.rootObject()->findChild<QObject *>(QStringLiteral("renameDialog"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    QObject *titleField = f.view.rootObject()->findChild<QObject *>(QStringLiteral("titleField"));
    QCOMPARE(titleField->property("text").toString(), QStringLiteral("Weekly sync"));
    QObject *save = dialog->findChild<QObject *>(QStringLiteral("dialogAccept"));
    titleField->setProperty("text", QStringLiteral(" \n "));
    QVERIFY(!save->property("enabled").toBool());
    titleField->setProperty("text", QStringLiteral("  Planning "));
    QVERIFY(save->property("enabled").toBool());
    f.shoot(QStringLiteral("detail-rename"));
    f.session.fake.answer(
        "PATCH", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready", {{"title", "Planning"}})));
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Planning"));
    QJsonValue sent;
    for (const Request &r : f.session.fake.requests()) {
        if (r.method == "PATCH")
            sent = r.json();
    }
    QCOMPARE(sent, QJsonValue(QJsonObject {{"title", "Planning"}}));

    f.session.fake.answer("DELETE", "/recordings/r1", Reply::error(500, "no"));
    click(f.item("deleteButton"));
    QObject *confirm = f.view.rootObject()->findChild<QObject *>(QStringLiteral("deleteDialog"));
    QTRY_VERIFY(confirm->property("visible").toBool());
    f.shoot(QStringLiteral("detail-delete"));
    auto *accept = confirm->findChild<QQuickItem *>(QStringLiteral("dialogAccept"));
    QTRY_VERIFY(isDrawn(accept));
    click(accept);
    QTRY_VERIFY(f.shows("deleteError"));
    QCOMPARE(f.text("deleteError"), QStringLiteral("Couldn't delete this recording. Try again."));

    QSignalSpy deleted(f.view.rootObject(), SIGNAL(deleted()));
    f.session.fake.answer("DELETE", "/recordings/r1", Reply::empty(204));
    f.page()->deleteRecordingLater();
    QTRY_COMPARE(deleted.count(), 1);
}

// The player loads as the page shows, not once the content came (or two
// seconds passed).
void DetailViewTest::playerLoadsWithThePage()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    auto summaryHeld = std::make_unique<QObject>();
    f.session.fake.answer(
        "GET", "/recordings/r1/summary", Reply::json(200, summaryJson()).heldUntil(summaryHeld.get()));
    QVERIFY(f.show());
    auto *player = f.view.rootObject()->findChild<AudioPlayerModel *>();
    QVERIFY(player);
    QTRY_VERIFY(f.shows("playerSection"));
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY(player->hasPlayer());
    QVERIFY2(shown.elapsed() < 1500, qPrintable(QString::number(shown.elapsed())));
    summaryHeld.reset();
    QTRY_VERIFY(f.shows("transcriptSection"));
    QTRY_VERIFY(f.shows("summaryGroup"));
}

// The transcript's card shows once the transcript has come: it waits neither
// for the summary's answer nor for the summary's card to be made, and stays
// on the page, open, as the summary takes its place above it.
void DetailViewTest::transcriptCardDoesNotWaitForTheSummary()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    // A summary long enough that its card takes turns to make.
    QJsonArray outline;
    for (int i = 0; i < 40; ++i) {
        outline.append(QJsonObject {{"heading", "Part " + QString::number(i)},
            {"bullets", QJsonArray {QStringLiteral("Budget review and launch plan. ").repeated(40)}}});
    }
    QJsonObject summary = summaryJson();
    summary.insert(QStringLiteral("blocks"), QJsonObject {{"outline", outline}});
    auto summaryHeld = std::make_unique<QObject>();
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summary).heldUntil(summaryHeld.get()));
    QVERIFY(f.show());
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    QQuickItem *list = f.item("pageScroll");
    QVERIFY(list);
    TranscriptSectionModel *section = nullptr;
    QTRY_VERIFY((section = list->property("section").value<TranscriptSectionModel *>()));
    QTRY_VERIFY(f.shows("transcriptSection"));
    QTRY_VERIFY(!f.named("segmentRow").isEmpty());
    QVERIFY(!f.page()->model()->summary());
    QVERIFY(!f.shows("summaryGroup"));

    // From here on the card never leaves the page.
    QSignalSpy sectionChanges(list, SIGNAL(sectionChanged()));
    QVERIFY(sectionChanges.isValid());
    summaryHeld.reset();
    QTRY_VERIFY(f.page()->model()->summary());
    QTRY_VERIFY(f.shows("summaryGroup"));
    QCOMPARE(sectionChanges.count(), 0);
    QCOMPARE(list->property("section").value<TranscriptSectionModel *>(), section);
    QCOMPARE(section->segments()->rowCount(), 1);
}

void DetailViewTest::playAfterALongPauseGoesOnFromAFreshAddress_data()
{
    QTest::addColumn<bool>("freshOnePlays");
    QTest::newRow("fresh address plays") << true;
    QTest::newRow("fresh address refused too") << false;
}

// A signed playback address expires: the server refuses it when the player,
// having let its decoder go during a long pause, opens it again. Play then
// asks for a fresh address and goes on from where it stood; a fresh address
// that is refused in turn is told as a failed load, and not asked again.
void DetailViewTest::playAfterALongPauseGoesOnFromAFreshAddress()
{
    QFETCH(bool, freshOnePlays);
    QTemporaryDir dir;
    QString error;
    const QByteArray audio = writeToneFile(dir.filePath(QStringLiteral("tone.m4a")), 10.0, 0.2f, &error);
    QVERIFY2(!audio.isEmpty(), qPrintable(error));
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    const QString root = f.session.fake.rootUrl().toString();
    f.session.fake.answerOnce(
        "GET", "/recordings/r1/audio-url", Reply::json(200, QJsonObject {{"url", root + "/audio/signed-1.m4a"}}));
    f.session.fake.answer(
        "GET", "/recordings/r1/audio-url", Reply::json(200, QJsonObject {{"url", root + "/audio/signed-2.m4a"}}));
    bool expired = false;
    f.session.fake.rootRoute("GET", QStringLiteral("/audio/signed-1.m4a"), [&](const Request &request) {
        return expired ? Reply::error(403, QStringLiteral("Request has expired"))
                       : Reply::bytes(request, audio, "audio/mp4");
    });
    f.session.fake.rootRoute("GET", QStringLiteral("/audio/signed-2.m4a"), [&](const Request &request) {
        return freshOnePlays ? Reply::bytes(request, audio, "audio/mp4")
                             : Reply::error(403, QStringLiteral("Request has expired"));
    });
    // The page's own engine, but one that lets its decoder go after a pause
    // of a moment rather than of half a minute.
    // The streams to the sound server open now: one while the engine holds
    // its decoder.
    std::atomic<int> outputsOpen = 0;
    struct CountedOutput : platform::AudioOutput
    {
        explicit CountedOutput(std::atomic<int> &count)
            : inner(platform::makePulseAudioOutput())
            , count(count)
        {
            ++count;
        }
        ~CountedOutput() override { --count; }
        bool open(int rate, QString *error) override { return inner && inner->open(rate, error); }
        int write(const float *samples, int count) override { return inner->write(samples, count); }
        double latencySeconds() override { return inner->latencySeconds(); }
        void setPaused(bool paused) override { inner->setPaused(paused); }
        void flush() override { inner->flush(); }
        void wake() override { inner->wake(); }
        std::unique_ptr<platform::AudioOutput> inner;
        std::atomic<int> &count;
    };
    AudioPlayerModel *player = nullptr;
    QVERIFY(f.show({{"recordingId", "r1"}}, [&] {
        player = f.view.rootObject()->findChild<AudioPlayerModel *>();
        player->setPlaybackFactory([&outputsOpen] {
            auto engine = std::make_unique<SoundServerPlayback>(
                [](const QString &url, const std::atomic<bool> *cancel, QString *error) {
                    return platform::MediaLibrary::openAudioDecoder(url, cancel, error);
                },
                [&outputsOpen] { return std::make_unique<CountedOutput>(outputsOpen); });
            engine->releaseWhenIdle(100ms);
            return engine;
        });
    }));
    QTRY_VERIFY_WITH_TIMEOUT(player->isReady(), within(10000));
    player->togglePlay();
    QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.5, within(10000));
    QCOMPARE(outputsOpen.load(), 1);
    player->togglePlay();
    QVERIFY(!player->isPlaying());
    const double pausedAt = player->currentTime();
    // A long pause: the decoder goes, and meanwhile the address expires.
    QTRY_COMPARE_WITH_TIMEOUT(outputsOpen.load(), 0, within(10000));
    expired = true;

    player->togglePlay();
    QTRY_COMPARE_WITH_TIMEOUT(countOf(f.session.fake, "GET /recordings/r1/audio-url"), 2, within(10000));
    if (freshOnePlays) {
        // Playing on from the pause, not from the start.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > pausedAt + 0.5, within(10000));
        QVERIFY(player->isPlaying());
        QCOMPARE(player->loadError(), QString());
        QCOMPARE(f.page()->model()->audioURLString(), root + "/audio/signed-2.m4a");
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(player->loadError(), QStringLiteral("Couldn't load audio."), within(10000));
        QVERIFY(!player->isPlaying());
        QTest::qWait(200);
        QCOMPARE(countOf(f.session.fake, "GET /recordings/r1/audio-url"), 2);
    }
    player->teardown();
}

// A rename or "Add to calendar" that failed on a ready recording says so
// beside its action, in the service's words; trying again clears it.
void DetailViewTest::refusedRenameAndCalendarAreToldByTheirAction()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonObject summary = summaryJson();
    summary.insert(QStringLiteral("key_dates"),
        QJsonArray {
            QJsonObject {{"id", "k1"}, {"label", "Launch"}, {"date_text", "next Friday"}, {"iso_date", "2026-03-13"}}});
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summary));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("header"));
    QVERIFY(!f.shows("renameError"));

    const QString refused = QStringLiteral("Titles can't start with a dot.");
    f.session.fake.answer("PATCH", "/recordings/r1", Reply::error(422, refused));
    f.page()->saveTitleLater(QStringLiteral(".hidden"));
    QTRY_VERIFY(f.shows("renameError"));
    QCOMPARE(f.text("renameError"), refused);
    QCOMPARE(f.text("recordingTitle"), QStringLiteral("Weekly sync"));
    f.session.fake.answer(
        "PATCH", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready", {{"title", "Planning"}})));
    f.page()->saveTitleLater(QStringLiteral("Planning"));
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Planning"));
    QVERIFY(!f.shows("renameError"));

    f.session.fake.answer("GET", "/recordings/r1/calendar.ics", Reply::error(404, "No dates to add."));
    QTRY_VERIFY(f.shows("addToCalendar"));
    QVERIFY(!f.shows("calendarError"));
    click(f.item("addToCalendar"));
    QTRY_VERIFY(f.shows("calendarError"));
    QCOMPARE(f.text("calendarError"), QStringLiteral("No dates to add."));
    // The status is ready: the page's own failure blocks stay out of it.
    QVERIFY(!f.shows("processingFailure"));
}

// A comment tells the time since it was written, counting as it shows.
void DetailViewTest::commentTimeRunsFromItsWriting()
{
    ViewFixture f;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-04T15:05:00Z"), Qt::ISODate).addSecs(3725);
    Format format([&now] { return now; });
    SingletonInstance<Format>::install(&format);
    const auto uninstall = qScopeGuard([] { SingletonInstance<Format>::install(nullptr); });
    serveReadyRecording(f.session.fake);
    f.session.fake.answer(
        "GET", "/recordings/r1/comments", Reply::json(200, QJsonArray {commentJson("c1", "u2", "Bo", "Hello")}));
    QVERIFY(f.show());
    QTRY_COMPARE(f.page()->comments().size(), 1);
    QMetaObject::invokeMethod(f.item("pageScroll"), "positionViewAtEnd");
    QTRY_COMPARE(f.shownText("commentTime"), QStringLiteral("1 hr, 2 min"));
    now = now.addSecs(60);
    QTRY_COMPARE(f.shownText("commentTime"), QStringLiteral("1 hr, 3 min"));
    now = now.addDays(8);
    QTRY_COMPARE(f.shownText("commentTime"), QStringLiteral("1 wk, 1 day"));
}

// A recording with very large content shows all of it: the summary at
// once, and every card below the action items (the field that adds one, the
// key dates, keywords and tags) once the page is scrolled to them.
void DetailViewTest::hugeSummaryShowsEveryCard()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonArray items;
    for (int i = 0; i < 2000; ++i)
        items.append(itemJson("a" + QString::number(i), i % 3 == 0));
    QJsonArray dates;
    QJsonArray words;
    QJsonArray outline;
    for (int i = 0; i < 5000; ++i) {
        const QString n = QString::number(i);
        dates.append(QJsonObject {
            {"id", "k" + n}, {"label", "Review " + n}, {"date_text", "Friday, May 8"}, {"iso_date", "2026-05-08"}});
        words.append("word" + n);
    }
    for (int i = 0; i < 2000; ++i) {
        const QString n = QString::number(i);
        outline.append(QJsonObject {{"heading", "Heading " + n}, {"bullets", QJsonArray {"Point " + n}}});
    }
    QJsonObject summary = summaryJson(items, QStringLiteral("We planned the launch."));
    summary.insert(QStringLiteral("key_dates"), dates);
    summary.insert(QStringLiteral("tags"), words);
    summary.insert(QStringLiteral("blocks"), QJsonObject {{"outline", outline}, {"keywords", words}});
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summary));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.show());
    f.view.resize(900, 800);
    // The summary shows at once, its outline with it.
    QTRY_VERIFY_WITH_TIMEOUT(f.shows("summarySection") && f.shows("outlineSection"), within(10000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QQuickItem *page = f.item("pageScroll");
    QVERIFY(page);
    QObject *rows = page->property("rows").value<QObject *>();
    QVERIFY(rows);
    const auto rowOf = [rows](const char *kind, int row) {
        int at = -1;
        QMetaObject::invokeMethod(
            rows, "rowOf", Q_RETURN_ARG(int, at), Q_ARG(QString, QLatin1String(kind)), Q_ARG(int, row));
        return at;
    };
    QTRY_VERIFY(rowOf("actionItem", 1999) >= 0 && rowOf("keyDate", 4999) >= 0);
    // Each card in turn brought on screen, as a reader scrolls to it: the
    // field after the last action item, the key dates, then the keywords
    // and tags after the last date.
    const QList<std::pair<const char *, int>> cards {{"newItemField", rowOf("actionItem", 1999) + 1},
        {"keyDatesSection", rowOf("keyDate", 0) - 1}, {"keywordsSection", rowOf("keyDate", 4999) + 2},
        {"tagsSection", rowOf("keyDate", 4999) + 2}};
    for (const auto &[name, row] : cards) {
        const bool shown = QTest::qWaitFor(
            [&] {
                QMetaObject::invokeMethod(page, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
                return f.shows(name);
            },
            within(30000));
        QVERIFY2(shown, name);
    }
}

// Controls named after a text of the service (an action item's checkbox, a
// speaker's chip) are read out with that text cut as the screen cuts it.
void DetailViewTest::accessibleNamesOfServiceTextsAreCut()
{
    const QString huge = QStringLiteral("Budget ").repeated(16 * 1024);
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonObject item = itemJson(QStringLiteral("a1"));
    // Long, yet short enough to leave the transcript's speakers on screen.
    item.insert(QStringLiteral("text"), QStringLiteral("Budget ").repeated(300));
    QJsonObject transcript = transcriptJson();
    transcript.insert(QStringLiteral("speakers"),
        QJsonArray {QJsonObject {{"id", "sp1"}, {"label", "SPEAKER_0"}, {"display_name", huge}}});
    f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson({item})));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shows("summaryGroup"));
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    const auto drawnNamed = [&f](const char *name) -> QQuickItem * {
        for (QQuickItem *i : f.named(name)) {
            if (isDrawn(i))
                return i;
        }
        return nullptr;
    };
    QTRY_VERIFY(drawnNamed("actionItemRow"));
    QTRY_VERIFY(drawnNamed("speakerChip"));
    QQuickItem *toggle = itemNamed(drawnNamed("actionItemRow"), QLatin1String("toggle"));
    for (QQuickItem *control : {toggle, drawnNamed("speakerChip")}) {
        QVERIFY(control);
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(control);
        QVERIFY(reading);
        const QString name = reading->text(QAccessible::Name);
        QVERIFY2(name.contains(QStringLiteral("Budget Budget")), qPrintable(name.left(80)));
        QVERIFY2(name.size() <= 600, qPrintable(control->objectName() + u' ' + QString::number(name.size())));
    }
}

void DetailViewTest::serviceTextsAreBoundedBeforeLayout_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("item");
    QTest::newRow("load failure") << "load"
                                  << "loadFailureText";
    QTest::newRow("failure card") << "retry"
                                  << "failureMessage";
    QTest::newRow("poll's error") << "poll"
                                  << "failureMessage";
    QTest::newRow("ask's error") << "ask"
                                 << "askError";
    QTest::newRow("language code") << "language"
                                   << "languageCode";
    QTest::newRow("emailed toast") << "toast"
                                   << "toastText";
}

// A service message of 64 KiB, and a language code or address as long, are
// cut before layout where the page shows them, and stay within the window.
void DetailViewTest::serviceTextsAreBoundedBeforeLayout()
{
    QFETCH(QString, where);
    QFETCH(QString, item);
    const QString huge = QStringLiteral("x").repeated(64 * 1024);
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    if (where == u"load")
        f.session.fake.answer("GET", "/recordings/r1", Reply::error(500, huge));
    if (where == u"retry") {
        f.session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "failed")));
        f.session.fake.answer("POST", "/recordings/r1/process", Reply::error(409, huge));
    }
    if (where == u"poll") {
        f.session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "transcribing")));
        f.session.fake.answer(
            "GET", "/recordings/r1/status", Reply::json(200, statusJson("failed", {{"error_message", huge}})));
    }
    if (where == u"ask")
        f.session.fake.answer("POST", "/recordings/r1/ask", Reply::error(422, huge));
    if (where == u"language") {
        QJsonObject transcript = transcriptJson();
        transcript.insert(QStringLiteral("language"), huge);
        f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    }
    if (where == u"toast")
        f.session.fake.answer(
            "POST", "/recordings/r1/email-summary", Reply::json(200, QJsonObject {{"delivered", true}, {"to", huge}}));
    QVERIFY(f.show());
    if (where == u"retry") {
        QTRY_VERIFY(f.shows("processingFailure"));
        f.page()->model()->retryProcessingLater();
    }
    if (where == u"ask") {
        QTRY_VERIFY(f.shows("askPanel"));
        f.page()->model()->setQuestion(QStringLiteral("Why?"));
        f.page()->model()->askLater();
    }
    if (where == u"toast") {
        QTRY_VERIFY(f.shows("header"));
        f.page()->setPauseScale(1);
        f.page()->emailSummaryLater();
    }
    const QByteArray name = item.toLatin1();
    QTRY_VERIFY_WITH_TIMEOUT(f.shows(name.constData()) && f.text(name.constData()).size() > 10, within(10000));
    const QString shown = f.text(name.constData());
    QVERIFY2(shown.size() <= 4001, qPrintable(QString::number(shown.size())));
    QQuickItem *text = f.item(name.constData());
    QRectF place;
    QTRY_VERIFY2(
        (place = text->mapRectToScene(text->boundingRect()), place.left() >= 0 && place.right() <= f.view.width()),
        qPrintable(QStringLiteral("%1 to %2").arg(place.left()).arg(place.right())));
}

void DetailViewTest::libraryOpensOnePagePerSelection()
{
    ViewFixture f;
    QVERIFY(f.showLibrary());
    QObject *library = f.view.rootObject()->property("model").value<QObject *>()->property("list").value<QObject *>();
    library->setProperty("selectedRecordingId", QStringLiteral("r1"));
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Weekly sync"));
    // The recording was asked for as it was chosen, and the page made
    // after awaited that answer instead of asking again.
    QTRY_VERIFY(f.item("recordingPage")->findChild<RecordingDetailPage *>()->model()->transcript().has_value());
    QCOMPARE(countOf(f.session.fake, QStringLiteral("GET /recordings/r1")), 1);
    QCOMPARE(countOf(f.session.fake, QStringLiteral("GET /recordings/r1/transcript")), 1);

    // The continuation note opens the earlier part in a new page.
    click(f.item("earlierPartBanner"));
    QCOMPARE(library->property("selectedRecordingId").toString(), QStringLiteral("r0"));
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Part one"));

    // Deleting closes the page and reloads the list.
    f.session.fake.answer("DELETE", "/recordings/r0", Reply::empty(204));
    f.session.fake.clearRequests();
    auto *page = f.item("recordingPage")->findChild<RecordingDetailPage *>();
    QVERIFY(page);
    QCOMPARE(page->recordingId(), QStringLiteral("r0"));
    page->deleteRecordingLater();
    QTRY_COMPARE(library->property("selectedRecordingId").toString(), QString());
    QTRY_VERIFY(callsOf(f.session.fake).contains(QStringLiteral("GET /recordings")));
}

// The library makes a page ahead in idle time, blank and asking nothing, and
// shows the next recording chosen in it; it then makes the next one ahead.
void DetailViewTest::libraryShowsTheChoiceInAPageMadeAhead()
{
    ViewFixture f;
    QVERIFY(f.showLibrary());
    QObject *root = f.view.rootObject();
    const auto spare = [root] { return root->property("sparePage").value<QQuickItem *>(); };
    // Made a second after the library, a slice at a time.
    QTRY_VERIFY_WITH_TIMEOUT(spare(), 20000);
    QPointer<QQuickItem> first = spare();
    QVERIFY(!first->isVisible());
    QVERIFY(!first->findChild<RecordingDetailPage *>()->model());
    // It holds no menu, dialog or tool tip yet: each is made when first wanted.
    const QList<QObject *> inside = first->findChildren<QObject *>();
    QVERIFY(std::none_of(inside.cbegin(), inside.cend(), [](QObject *o) { return o->inherits("QQuickPopup"); }));
    for (const QString &call : callsOf(f.session.fake))
        QVERIFY2(!call.startsWith(u"GET /recordings/"), qPrintable(call));

    // Chosen, the recording shows in that page, asked for once.
    QObject *library = root->property("model").value<QObject *>()->property("list").value<QObject *>();
    library->setProperty("selectedRecordingId", QStringLiteral("r1"));
    QCOMPARE(f.item("recordingPage"), first.data());
    QVERIFY(first->isVisible());
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Weekly sync"));
    QTRY_VERIFY(first->findChild<RecordingDetailPage *>()->model()->transcript().has_value());
    QCOMPARE(countOf(f.session.fake, QStringLiteral("GET /recordings/r1")), 1);
    QCOMPARE(countOf(f.session.fake, QStringLiteral("GET /recordings/r1/transcript")), 1);

    // The next page is made ahead in its turn; the page shown stays alive
    // through the script engine's collections, as does the one made ahead.
    QTRY_VERIFY_WITH_TIMEOUT(spare() && spare() != first.data(), 20000);
    QPointer<QQuickItem> second = spare();
    f.view.engine()->collectGarbage();
    QTest::qWait(50);
    QVERIFY(first && second);

    // The next choice takes it, in the place of the page before and in the
    // same turn: the pane is never bare. The page before leaves the window
    // at once and is deleted a moment later.
    click(f.item("earlierPartBanner"));
    QCOMPARE(library->property("selectedRecordingId").toString(), QStringLiteral("r0"));
    QVERIFY(first && !first->isVisible() && !first->parentItem());
    QCOMPARE(f.item("recordingPage"), second.data());
    QVERIFY(second->isVisible());
    QTRY_VERIFY(!first);
    QTRY_COMPARE(f.text("recordingTitle"), QStringLiteral("Part one"));

    // No recording chosen: no page, and the page made ahead waits.
    library->setProperty("selectedRecordingId", QString());
    QTRY_VERIFY(!second);
    QTRY_VERIFY_WITH_TIMEOUT(spare(), 20000);
}

// The parts below the content (ask, comments, disclaimer) show once the
// recording itself has loaded, without waiting for its content, whether that
// comes, fails or is slow; the ask panel only for a ready recording. The
// player loads its audio once the content is in, or after a wait when the
// content is slow.
void DetailViewTest::partsBelowShowWithTheRecording_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("contentComes");
    QTest::addColumn<int>("contentAfterMs");
    QTest::newRow("content comes") << u"ready"_qs << true << 4000;
    QTest::newRow("content fails") << u"ready"_qs << false << 4000;
    QTest::newRow("content slow") << u"ready"_qs << true << 7000;
    QTest::newRow("still processing") << u"transcribing"_qs << true << 4000;
}

void DetailViewTest::partsBelowShowWithTheRecording()
{
    QFETCH(QString, status);
    QFETCH(bool, contentComes);
    QFETCH(int, contentAfterMs);
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    f.session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", status)));
    f.session.fake.answer("GET", "/recordings/r1/status", Reply::json(200, statusJson(status)));
    for (const char *part : {"/recordings/r1/transcript", "/recordings/r1/summary"}) {
        f.session.fake.answer("GET", QString::fromLatin1(part),
            (contentComes ? Reply::json(
                 200, QString::fromLatin1(part).endsWith(u"transcript") ? transcriptJson() : summaryJson())
                          : Reply::error(500, QStringLiteral("down")))
                .after(std::chrono::milliseconds(contentAfterMs)));
    }
    QVERIFY(f.show());
    auto *player = f.view.rootObject()->findChild<AudioPlayerModel *>();
    QVERIFY(player);
    QTRY_VERIFY(f.shows("header"));
    QTRY_VERIFY(f.shows("playerSection"));
    const bool ready = status == u"ready";
    // Each made a slice at a time as its row comes into view.
    QTRY_VERIFY(f.shows("comments"));
    QTRY_VERIFY(f.shows("disclaimer"));
    if (ready)
        QTRY_VERIFY(f.shows("askPanel"));
    else
        QVERIFY(!f.shows("askPanel"));
    QVERIFY2(!f.page()->model()->transcript().has_value(), "the content came before the parts below showed");
    QVERIFY(!f.shows("contentFailure"));
    if (contentAfterMs > 4000) {
        // A slow answer keeps the player waiting a while, not until it comes.
        QTRY_VERIFY_WITH_TIMEOUT(player->hasPlayer(), 3500);
        QVERIFY(!f.page()->model()->transcript().has_value());
    }
    QTRY_VERIFY(player->hasPlayer());
    if (ready) {
        QTRY_VERIFY_WITH_TIMEOUT(f.shows(contentComes ? "summaryGroup" : "contentFailure"), contentAfterMs + 5000);
        QCOMPARE(f.page()->model()->transcript().has_value(), contentComes);
        // The content takes its place above them; they stay.
        QVERIFY(f.item("disclaimer"));
        QVERIFY(f.item("askPanel"));
    }
}

// A long day's transcript scrolls with the page: only the rows on screen
// exist, and a change to one row, or to a card above or below the rows,
// keeps the rows on screen (the same items) where they are.
void DetailViewTest::longTranscriptScrollsWithThePage_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("segment edited") << "edit";
    QTest::newRow("highlight added above the rows") << "highlight";
    QTest::newRow("action item ticked") << "toggle";
    QTest::newRow("comment posted below the rows") << "comment";
}

void DetailViewTest::longTranscriptScrollsWithThePage()
{
    QFETCH(QString, change);
    constexpr int segmentCount = 8000;
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonArray segments;
    for (int i = 0; i < segmentCount; ++i) {
        segments.append(QJsonObject {{"id", QStringLiteral("s%1").arg(i)},
            {"speaker_label", QStringLiteral("SPEAKER_%1").arg(i % 6)}, {"start_time", i * 3.0},
            {"end_time", i * 3.0 + 3}, {"text", QStringLiteral("Point %1 about the plan.").arg(i)}});
    }
    QJsonObject transcript = transcriptJson();
    transcript.insert(QStringLiteral("segments"), segments);
    f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    f.session.fake.answer("GET", "/recordings/r1/comments", Reply::json(200, QJsonArray {}));
    QVERIFY(f.show());
    QSignalSpy commentsLoaded(f.page(), &RecordingDetailPage::commentsChanged);
    f.view.resize(900, 800);
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    QQuickItem *list = f.item("pageScroll");
    QVERIFY(list);
    QTRY_VERIFY(list->property("section").value<TranscriptSectionModel *>());
    QTRY_COMPARE(list->property("section").value<TranscriptSectionModel *>()->segments()->rowCount(), segmentCount);
    // The card's full text stands in for rows only when there are none; hidden, it is not laid out.
    QVERIFY(!f.shows("fullText"));
    QCOMPARE(f.named("fullTextPiece").size(), 0);
    QMetaObject::invokeMethod(list, "positionViewAtSegment", Q_ARG(QVariant, 4000), Q_ARG(QVariant, 0 /* Beginning */));
    QVERIFY(layOutRows(f.view, list));

    // The rows inside the list's bounds, by segment, with where each is on screen.
    const auto rowsOnScreen = [&] {
        QHash<QString, std::pair<QQuickItem *, qreal>> rows;
        const QRectF bounds = list->mapRectToScene(list->boundingRect());
        for (QQuickItem *row : f.named("segmentRow")) {
            const QRectF at = row->mapRectToScene(row->boundingRect());
            if (row->isVisible() && at.intersects(bounds))
                rows.insert(row->property("segmentId").toString(), {row, at.y()});
        }
        return rows;
    };
    const auto before = rowsOnScreen();
    QVERIFY(before.contains(QStringLiteral("s4001")));
    QVERIFY2(f.named("segmentRow").size() < 60, qPrintable(QString::number(f.named("segmentRow").size())));

    auto *section = list->property("section").value<TranscriptSectionModel *>();
    QVERIFY(section);
    QSignalSpy resets(section->segments(), &QAbstractItemModel::modelReset);
    QQuickItem *changed = before.value(QStringLiteral("s4001")).first;
    const qreal changedHeight = changed->height();
    if (change == u"edit") {
        section->setEditedText(QStringLiteral("s4001"), QStringLiteral("Changed in place"));
        QTRY_COMPARE(changed->property("shownText").toString(), QStringLiteral("Changed in place"));
    } else if (change == u"highlight") {
        f.session.fake.answer("POST", "/recordings/r1/highlights",
            Reply::json(201,
                QJsonObject {{"id", "h1"}, {"recording_id", "r1"}, {"user_id", "u1"}, {"start_time", 12003.0},
                    {"end_time", 12006.0}, {"text", "marked"}, {"created_at", "2026-03-04T15:05:00Z"}}));
        section->addHighlightLater(QStringLiteral("s4001"));
        QTRY_VERIFY(changed->property("highlighted").toBool());
    } else if (change == u"toggle") {
        f.session.fake.answer("PATCH", "/recordings/r1/action-items/a1", Reply::json(200, itemJson("a1", true)));
        f.page()->model()->toggleActionItemLater(QStringLiteral("a1"));
        QTRY_COMPARE(countOf(f.session.fake, QStringLiteral("PATCH /recordings/r1/action-items/a1")), 1);
        QTRY_VERIFY(f.page()->model()->actionItems().constFirst().done);
    } else {
        f.session.fake.answer(
            "POST", "/recordings/r1/comments", Reply::json(201, commentJson("c9", "u1", "Ada", "Hi")));
        QVERIFY(!commentsLoaded.isEmpty() || commentsLoaded.wait()); // a load must not undo the post
        f.page()->setCommentText(QStringLiteral("Hi"));
        f.page()->postCommentLater();
        QTRY_COMPARE(f.page()->comments().size(), 1);
    }
    QVERIFY(layOutRows(f.view, list));
    // Rows stay where they were; those below the changed row move by what it
    // grew (a highlighted row is inset), which may push the last one off.
    const qreal grown = changed->height() - changedHeight;
    const qreal changedY = before.value(QStringLiteral("s4001")).second;
    const auto after = rowsOnScreen();
    QVERIFY2(after.size() >= before.size() - (grown > 0 ? 1 : 0), qPrintable(QString::number(after.size())));
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QVERIFY2(before.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(it->first, before.value(it.key()).first);
        const qreal was = before.value(it.key()).second;
        QCOMPARE(it->second, was > changedY ? was + grown : was);
    }
    QCOMPARE(resets.size(), 0);
    f.shoot(QStringLiteral("detail-long-transcript-") + change);
    QVERIFY2(f.named("segmentRow").size() < 60, qPrintable(QString::number(f.named("segmentRow").size())));
}

// The long lists inside the page's cards (action items, highlights,
// comments) change one row in place: the other rows keep their items and the
// page stays where it was.
// The cards below a long list of action items are made when the page
// reaches them, found there by name, and then stay: a draft typed in one
// survives scrolling away and back.
void DetailViewTest::cardsBelowTheFirstScreenAreMadeWhenReached()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonArray items;
    for (int i = 0; i < 150; ++i)
        items.append(itemJson(QStringLiteral("a%1").arg(i)));
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson(items)));
    f.session.fake.answer("GET", "/recordings/r1/comments", Reply::json(200, QJsonArray {}));
    // Listed as ready, as the library lists it: the content is asked for
    // with the recording, and here is in when the recording comes.
    f.session.fake.answer("GET", "/recordings/r1", Reply::json(200, recordingJson("r1", "ready")).after(500ms));
    f.view.resize(900, 800);
    QVERIFY(f.show({{"recordingId", "r1"}, {"listedStatus", "ready"}}));
    QTRY_COMPARE(f.page()->model()->actionItemRows()->rowCount(), 150);
    QTRY_VERIFY(f.shows("summaryGroup"));
    // Below 150 action items, the cards after them are not made with the
    // page, though they are shown as soon as the recording is in.
    QTest::qWait(300);
    for (const char *below : {"disclaimer", "askPanel", "comments", "keywordsSection"})
        QVERIFY2(!f.item(below), below);

    QQuickItem *page = f.item("pageScroll");
    QVERIFY(page);
    QMetaObject::invokeMethod(page, "positionViewAtEnd");
    for (const char *below : {"disclaimer", "askPanel", "comments", "postComment"})
        QTRY_VERIFY2(f.shows(below), below);
    QQuickItem *question = f.item("questionField");
    QVERIFY(question);
    question->setProperty("text", QStringLiteral("What did we decide?"));

    QMetaObject::invokeMethod(page, "positionViewAtBeginning");
    f.view.grabWindow();
    QMetaObject::invokeMethod(page, "positionViewAtEnd");
    QTRY_VERIFY(f.shows("askPanel"));
    QCOMPARE(f.item("questionField"), question);
    QCOMPARE(question->property("text").toString(), QStringLiteral("What did we decide?"));
}

void DetailViewTest::longCardListsChangeOneRowInPlace_data()
{
    QTest::addColumn<QString>("rowName");
    QTest::newRow("action item ticked") << "actionItemRow";
    QTest::newRow("highlight removed") << "highlightRow";
    QTest::newRow("comment deleted") << "commentRow";
}

void DetailViewTest::longCardListsChangeOneRowInPlace()
{
    QFETCH(QString, rowName);
    const QByteArray name = rowName.toLatin1();
    constexpr int rowCount = 150;
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    QJsonArray items;
    QJsonArray comments;
    QJsonArray highlights;
    QJsonArray segments;
    for (int i = 0; i < rowCount; ++i) {
        const QString n = QString::number(i);
        items.append(itemJson("a" + n, i % 2 == 0));
        comments.append(commentJson("c" + n, "u2", QStringLiteral("Bo"), "Comment " + n));
        segments.append(QJsonObject {{"id", "s" + n}, {"speaker_label", "SPEAKER_0"}, {"start_time", i * 3.0},
            {"end_time", i * 3.0 + 3}, {"text", "Point " + n}});
        highlights.append(
            QJsonObject {{"id", "h" + n}, {"recording_id", "r1"}, {"user_id", "u1"}, {"start_time", i * 3.0},
                {"end_time", i * 3.0 + 3}, {"text", "Marked " + n}, {"created_at", "2026-03-04T15:05:00Z"}});
    }
    QJsonObject transcript = transcriptJson();
    transcript.insert(QStringLiteral("segments"), segments);
    f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    f.session.fake.answer("GET", "/recordings/r1/summary", Reply::json(200, summaryJson(items)));
    f.session.fake.answer("GET", "/recordings/r1/comments", Reply::json(200, comments));
    f.session.fake.answer("GET", "/recordings/r1/highlights", Reply::json(200, highlights));
    QVERIFY(f.show());
    f.view.resize(900, 800);
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    QQuickItem *page = f.item("pageScroll");
    QVERIFY(page);
    QTRY_COMPARE(f.page()->comments().size(), rowCount);
    auto *section = page->property("section").value<TranscriptSectionModel *>();
    QVERIFY(section);
    QAbstractItemModel *model = rowName == u"actionItemRow" ? f.page()->model()->actionItemRows()
        : rowName == u"highlightRow"                        ? section->highlightRows()
                                     : static_cast<QAbstractItemModel *>(f.page()->commentRows());
    QTRY_COMPARE(model->rowCount(), rowCount);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);

    // The middle of the list in the middle of the page.
    auto *pageRows = page->property("rows").value<QObject *>();
    QVERIFY(pageRows);
    const QString kind = rowName == u"actionItemRow" ? QStringLiteral("actionItem")
        : rowName == u"highlightRow"                 ? QStringLiteral("highlight")
                                                     : QStringLiteral("comment");
    int middle = -1;
    QVERIFY(QMetaObject::invokeMethod(
        pageRows, "rowOf", Q_RETURN_ARG(int, middle), Q_ARG(QString, kind), Q_ARG(int, rowCount / 2)));
    QVERIFY(middle >= 0);
    QMetaObject::invokeMethod(page, "positionViewAtIndex", Q_ARG(int, middle), Q_ARG(int, 1 /* Center */));
    QVERIFY(layOutRows(f.view, page));
    const qreal pageY = page->property("contentY").toDouble();
    // Only the rows on screen (and a few waiting for reuse) exist: a screen
    // holds some 55 of the shortest rows, and how many wait for reuse
    // depends on how many turns making them took.
    QVERIFY2(
        f.named(name.constData()).size() < rowCount / 2, qPrintable(QString::number(f.named(name.constData()).size())));

    const auto idOf = [](QQuickItem *row) {
        const QVariant data = row->property("modelData");
        const QMetaObject *meta = data.metaType().metaObject();
        return meta ? meta->property(meta->indexOfProperty("id")).readOnGadget(data.constData()).toString() : QString();
    };
    // The rows of the list inside the page's bounds, by id.
    const auto rowsOnScreen = [&] {
        QHash<QString, QPointer<QQuickItem>> shown;
        const QRectF bounds = page->mapRectToScene(page->boundingRect());
        for (QQuickItem *row : f.named(name.constData())) {
            if (row->isVisible() && row->mapRectToScene(row->boundingRect()).intersects(bounds))
                shown.insert(idOf(row), row);
        }
        return shown;
    };
    const auto before = rowsOnScreen();
    QVERIFY2(before.size() >= 3, qPrintable(QString::number(before.size())));

    // A row in the middle of the screen changes.
    QStringList ids = before.keys();
    std::sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        return before.value(a)->mapToScene({}).y() < before.value(b)->mapToScene({}).y();
    });
    const QString changed = ids.at(ids.size() / 2);
    const QString n = changed.mid(1);
    if (rowName == u"actionItemRow") {
        f.session.fake.answer(
            "PATCH", "/recordings/r1/action-items/" + changed, Reply::json(200, itemJson(changed, n.toInt() % 2 != 0)));
        f.page()->model()->toggleActionItemLater(changed);
        QTRY_COMPARE(countOf(f.session.fake, "PATCH /recordings/r1/action-items/" + changed), 1);
        const auto doneOf = [&] {
            const QList<ActionItem> &now = f.page()->model()->actionItems();
            return std::find_if(now.cbegin(), now.cend(), [&](const ActionItem &i) { return i.id == changed; })->done;
        };
        QTRY_COMPARE(doneOf(), n.toInt() % 2 != 0);
    } else if (rowName == u"highlightRow") {
        f.session.fake.answer("DELETE", "/recordings/r1/highlights/" + changed, Reply::empty(204));
        section->removeHighlightLater("s" + n);
        QTRY_COMPARE(section->highlights().size(), rowCount - 1);
    } else {
        f.session.fake.answer("DELETE", "/recordings/r1/comments/" + changed, Reply::empty(204));
        f.page()->deleteCommentLater(changed);
        QTRY_COMPARE(f.page()->comments().size(), rowCount - 1);
    }
    QVERIFY(layOutRows(f.view, page));
    QCOMPARE(page->property("contentY").toDouble(), pageY);
    const auto after = rowsOnScreen();
    QVERIFY2(after.size() >= before.size() - 1, qPrintable(QString::number(after.size())));
    // The other rows on screen are the very items they were.
    for (const QString &id : std::as_const(ids)) {
        if (id != changed && after.contains(id))
            QVERIFY2(before.value(id) && after.value(id) == before.value(id), qPrintable(id));
    }
    QCOMPARE(resets.size(), 0);
    f.shoot(QStringLiteral("detail-long-card-list-") + rowName);
}

// A search far below the top of a long page brings its first match into
// view, with the search bar above it.
void DetailViewTest::searchShowsTheFirstMatch()
{
    ViewFixture f;
    showLongPage(f, 150, 250);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *page = f.item("pageScroll");
    auto *section = page->property("section").value<TranscriptSectionModel *>();
    const qreal top = page->property("contentY").toDouble();

    section->toggleSearch();
    section->setSearchText(QStringLiteral("needle"));
    const QRectF bounds = page->mapRectToScene(page->boundingRect());
    const auto inView = [&](QQuickItem *item) {
        return item && item->isVisible() && bounds.contains(item->mapRectToScene(item->boundingRect()));
    };
    const auto matchInView = [&] {
        const QList<QQuickItem *> rows = f.named("segmentRow");
        return std::any_of(rows.cbegin(), rows.cend(),
            [&](QQuickItem *row) { return inView(row) && row->property("segmentId").toString() == u"s250"; });
    };
    // The rows leaving can bring the match into view before the page moves
    // to it: wait for where the page ends up.
    QTRY_VERIFY(matchInView() && inView(f.item("searchBar")));
    QVERIFY(page->property("contentY").toDouble() > top);
    f.shoot(QStringLiteral("detail-search-first-match"));
}

// The rows a search's jump to its first match shows were made when the
// search bar opened, not between the keystroke and its frame, and they show
// their own segments.
void DetailViewTest::searchTakesRowsMadeAsTheSearchOpened()
{
    ViewFixture f;
    showLongPage(f, 60);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *page = f.item("pageScroll");
    auto *section = page->property("section").value<TranscriptSectionModel *>();
    QVERIFY(f.named("segmentRow").isEmpty()); // the transcript is below the first screen

    section->toggleSearch();
    QTRY_VERIFY(f.named("segmentRow").size() >= qCeil(page->height() / 40));
    QList<QPointer<QQuickItem>> ready;
    for (QQuickItem *row : f.named("segmentRow"))
        ready.append(row);
    // Rows waiting aside are no rows of the transcript: edit mode gives them no editor.
    section->toggleEditMode(); // editors come with the binding, at once
    QVERIFY(f.named("segmentEditor").isEmpty());
    section->toggleEditMode();

    section->setSearchText(QStringLiteral("Point 1"));
    const QRectF bounds = page->mapRectToScene(page->boundingRect());
    auto *content = page->property("contentItem").value<QQuickItem *>();
    // The rows in the list's own rows (not waiting aside) and on screen, top to bottom.
    const auto shownRows = [&] {
        QList<QQuickItem *> shown;
        for (QQuickItem *row : f.named("segmentRow")) {
            QQuickItem *slot = row->parentItem();
            if (slot && slot->parentItem() == content && slot->isVisible()
                && bounds.intersects(row->mapRectToScene(row->boundingRect())))
                shown.append(row);
        }
        std::sort(shown.begin(), shown.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return shown;
    };
    QTRY_VERIFY(!shownRows().isEmpty() && shownRows().first()->property("segmentId").toString() == u"s1");
    const QList<QQuickItem *> shown = shownRows();
    QVERIFY(shown.size() > 3);
    for (QQuickItem *row : shown) {
        QVERIFY2(ready.contains(row), qPrintable(row->property("segmentId").toString()));
        const QString id = row->property("segmentId").toString();
        QVERIFY2(id.startsWith(u"s1"), qPrintable(id));
        QCOMPARE(row->property("shownText").toString(), "Point " + id.mid(1));
    }
}

// A query leaves the rows on screen that still match where they are; the
// rows the page does not hold change wholesale, not run by run.
void DetailViewTest::searchKeepsTheRowsOnScreenThatStillMatch()
{
    ViewFixture f;
    showLongPage(f, 5);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *page = f.item("pageScroll");
    auto *section = page->property("section").value<TranscriptSectionModel *>();
    section->toggleSearch();
    QMetaObject::invokeMethod(
        page, "positionViewAtSegment", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0)); // ListView.Beginning
    const auto shownRow = [&](const QString &id) -> QQuickItem * {
        const QList<QQuickItem *> rows = f.named("segmentRow");
        const auto it = std::find_if(rows.cbegin(), rows.cend(),
            [&](QQuickItem *row) { return row->isVisible() && row->property("segmentId").toString() == id; });
        return it == rows.cend() ? nullptr : *it;
    };
    // On screen, not only made ahead below it.
    const QRectF bounds = page->mapRectToScene(page->boundingRect());
    QTRY_VERIFY(shownRow(u"s12"_qs)
        && bounds.contains(shownRow(u"s12"_qs)->mapRectToScene(shownRow(u"s12"_qs)->boundingRect())));
    QQuickItem *twelve = shownRow(u"s12"_qs);
    TranscriptSegmentsModel *rows = section->segments();
    const QPersistentModelIndex kept = rows->index(12);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);

    // "Point 1", "Point 10" to "19", "21", "31" … "100" to "199" …: run by
    // run, some twenty removals; the rows held change run by run (0, 2 to 9,
    // and after 19), all below them at once.
    section->setSearchText(QStringLiteral("1"));
    QCOMPARE(kept.data(TranscriptSegmentsModel::SegmentIdRole).toString(), u"s12"_qs);
    QVERIFY2(removed.size() <= 5, qPrintable(QString::number(removed.size())));
    QTest::qWait(100);
    QCOMPARE(shownRow(u"s12"_qs), twelve);
}

// A segment longer than one piece is shown whole, a piece at a time: a
// search's match far into it (past the 4,000th character) is on the page.
void DetailViewTest::searchShowsAMatchFarIntoALongSegment()
{
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    const QString before = QStringLiteral("Budget review and launch plan. ").repeated(300);
    const QString longText = before + QStringLiteral("The needle is here. ") + before;
    QJsonArray segments;
    for (int i = 0; i < 3; ++i) {
        segments.append(QJsonObject {{"id", "s" + QString::number(i)}, {"speaker_label", "SPEAKER_0"},
            {"start_time", i * 3.0}, {"end_time", i * 3.0 + 3}, {"text", i == 1 ? longText : u"Point"_qs}});
    }
    QJsonObject transcript = transcriptJson();
    transcript.insert(QStringLiteral("segments"), segments);
    f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
    QVERIFY(f.show());
    f.view.resize(900, 700);
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    QQuickItem *list = f.item("pageScroll");
    TranscriptSectionModel *section = nullptr;
    QTRY_VERIFY((section = list->property("section").value<TranscriptSectionModel *>()));
    QTRY_COMPARE(section->segments()->rowCount(), 3);

    section->toggleSearch();
    section->setSearchText(QStringLiteral("needle"));
    QTRY_COMPARE(section->segments()->rowCount(), 1);
    QMetaObject::invokeMethod(list, "positionViewAtSegment", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0));
    // The row's text is the segment's whole text, piece by piece.
    const auto shownRow = [&]() -> QQuickItem * {
        for (QQuickItem *candidate : f.named("segmentRow")) {
            if (candidate->isVisible() && candidate->property("segmentId").toString() == u"s1")
                return candidate;
        }
        return nullptr;
    };
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = shownRow()));
    QQuickItem *body = itemNamed(row, QLatin1String("segmentText"));
    QVERIFY(body);
    QTRY_VERIFY_WITH_TIMEOUT(body->property("complete").toBool(), within(10000));
    QString shown;
    for (QQuickItem *piece : itemsInTree(body, QLatin1String("textPiece"))) {
        QVERIFY(piece->property("text").toString().size() <= 2000);
        shown += piece->property("text").toString();
    }
    QCOMPARE(shown, longText);
    QVERIFY(shown.indexOf(u"needle") > 4000);
}

void DetailViewTest::longCommentsAndTranscriptTextsAreShownWhole_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    const QString words = QStringLiteral("Budget review and launch plan. ").repeated(1700);
    const QString paragraphs = QStringLiteral("Budget review.\nLaunch plan.\n\n").repeated(1800);
    for (const char *where : {"comment", "transcript"}) {
        QTest::addRow("%s, words", where) << QString::fromLatin1(where) << words;
        QTest::addRow("%s, paragraphs", where) << QString::fromLatin1(where) << paragraphs;
    }
}

// A long comment, and the text of a transcript without segments, are shown
// whole: every character is reached by scrolling the page, down to the
// text's end, and no one text item lays out more than a bounded piece. The
// transcript's pieces are rows of the page, made as they come into view.
void DetailViewTest::longCommentsAndTranscriptTextsAreShownWhole()
{
    QFETCH(QString, where);
    QFETCH(QString, text);
    const QString withoutBreaks = QString(text).remove(u'\n');
    ViewFixture f;
    serveReadyRecording(f.session.fake);
    if (where == u"comment") {
        f.session.fake.answer("GET", "/recordings/r1/comments",
            Reply::json(
                200, QJsonArray {commentJson("c1", "u2", "Bo", "Short."), commentJson("c2", "u2", "Bo", text)}));
    } else {
        QJsonObject transcript = transcriptJson(text);
        transcript.insert(QStringLiteral("segments"), QJsonArray {});
        f.session.fake.answer("GET", "/recordings/r1/transcript", Reply::json(200, transcript));
        f.session.fake.answer("GET", "/recordings/r1/comments", Reply::json(200, QJsonArray {}));
    }
    QVERIFY(f.show());
    f.view.resize(900, 800);
    f.view.rootObject()->setProperty("transcriptExpanded", true);
    QQuickItem *list = f.item("pageScroll");
    QVERIFY(list);
    const auto bottomInView = [&](QQuickItem *item) {
        const qreal bottom = item->mapToItem(list, QPointF(0, item->height())).y();
        return bottom > 0 && bottom <= list->height();
    };

    if (where == u"comment") {
        QTRY_COMPARE(f.page()->comments().size(), 2);
        // The long comment's body as the list shows it now: rows the list
        // moves past are made again, so it is looked for afresh each time.
        const auto shownBody = [&]() -> QQuickItem * {
            QQuickItem *found = nullptr;
            for (QQuickItem *item : f.named("commentBody")) {
                if (item->isVisible() && item->property("text").toString() == text)
                    found = item;
            }
            return found;
        };
        QQuickItem *body = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                body = shownBody();
                return body && body->property("complete").toBool();
            }(),
            within(10000));
        QCOMPARE(longTextShown(body), withoutBreaks);
        QList<QQuickItem *> pieces = itemsInTree(body, QLatin1String("textPiece"));
        QVERIFY(pieces.size() > 10);
        for (const QQuickItem *piece : std::as_const(pieces))
            QVERIFY(piece->property("text").toString().size() <= 2000);
        // The list learns the rows' heights as it lays them out: each move to
        // its end may land short of it until it has.
        QString seen = QStringLiteral("no comment body");
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                QQuickItem *shown = shownBody();
                const QList<QQuickItem *> now
                    = shown ? itemsInTree(shown, QLatin1String("textPiece")) : QList<QQuickItem *>();
                if (now.isEmpty())
                    return false;
                QQuickItem *last = *std::max_element(
                    now.begin(), now.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
                seen = QStringLiteral("%1 in %2")
                           .arg(last->mapToItem(list, QPointF(0, last->height())).y())
                           .arg(list->height());
                return bottomInView(last);
            }(),
            qPrintable(seen), within(10000));
        return;
    }

    // The transcript's text, a row a piece: the pieces are the whole text,
    // and a row scrolled to shows its own piece, as plain text.
    QObject *rows = list->property("rows").value<QObject *>();
    QVERIFY(rows);
    auto *slices = list->findChild<TextSlices *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(slices);
    const auto rowOfPiece = [&](int piece) {
        int row = -1;
        QMetaObject::invokeMethod(
            rows, "rowOf", Q_RETURN_ARG(int, row), Q_ARG(QString, QStringLiteral("fullText")), Q_ARG(int, piece));
        return row;
    };
    QTRY_VERIFY_WITH_TIMEOUT(slices->rowCount() > 10 && rowOfPiece(0) >= 0, within(5000));
    const int pieces = slices->rowCount();
    QString whole;
    for (int piece = 0; piece < pieces; ++piece) {
        QVERIFY(slices->piece(piece).size() <= 2000);
        whole += slices->piece(piece);
    }
    QCOMPARE(whole, text);
    QCOMPARE(rowOfPiece(pieces - 1) - rowOfPiece(0), pieces - 1);
    QCOMPARE(rowOfPiece(pieces), -1);
    QPointer<QQuickItem> last;
    for (const int piece : {0, pieces / 2, pieces - 1}) {
        const int row = rowOfPiece(piece);
        const QString expected = slices->data(slices->index(piece), TextSlices::ModelDataRole).toString();
        // The rows above take their heights as they are made: the list is
        // moved again until the row is made where it shows.
        QString seen;
        const bool shown = QTest::qWaitFor(
            [&] {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
                QQuickItem *slot = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, slot), Q_ARG(int, row));
                last = slot && layOutRows(f.view, list) ? slot->property("row").value<QQuickItem *>() : nullptr;
                seen = QStringLiteral("piece %1 (row %2) shows %3")
                           .arg(piece)
                           .arg(row)
                           .arg(last ? last->objectName() + u' ' + last->property("text").toString().left(40)
                                     : QStringLiteral("no row"));
                return last && last->property("text").toString() == expected;
            },
            within(10000));
        QVERIFY2(shown, qPrintable(seen));
        QCOMPARE(last->objectName(), QStringLiteral("fullTextPiece"));
        QCOMPARE(last->property("textFormat").toInt(), int(Qt::PlainText));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            return layOutRows(f.view, list) && last && bottomInView(last);
        }(),
        within(5000));
}

// Scrolled far down a long page, what a screen reader is told shows is drawn,
// and at the place it is drawn: the cards above and below the rows on screen
// (waiting out of view for their rows to come back) are not told as showing
// at the top of the page.
void DetailViewTest::screenReaderIsToldWhereRowsAre()
{
    ViewFixture f;
    showLongPage(f, 40);
    QQuickItem *list = f.item("pageScroll");
    QVERIFY(list);
    QMetaObject::invokeMethod(list, "positionViewAtSegment", Q_ARG(QVariant, 200), Q_ARG(QVariant, 0 /* Beginning */));
    QVERIFY(layOutRows(f.view, list));
    QQuickItem *row = nullptr;
    for (QQuickItem *candidate : f.named("segmentRow")) {
        if (candidate->isVisible() && candidate->property("segmentId").toString() == u"s201")
            row = candidate;
    }
    QVERIFY2(row, "the row far down was never made");

    const auto drawn = [](const QQuickItem *item) {
        for (; item; item = item->parentItem()) {
            if (!item->isVisible() || qFuzzyIsNull(item->opacity()))
                return false;
        }
        return true;
    };
    const auto screenRect = [&](QQuickItem *item) {
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(f.view.mapToGlobal(at.topLeft().toPoint()), QSize(int(item->width()), int(item->height())));
    };
    // The row's time, a button that plays from there.
    QAccessibleInterface *told = nullptr;
    const std::function<void(QQuickItem *)> findTold = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(child);
                node && node->role() == QAccessible::Button && !told)
                told = node;
            findTold(child);
        }
    };
    findTold(row);
    QVERIFY2(told, "the row tells nothing");
    row = qobject_cast<QQuickItem *>(told->object());
    QVERIFY(row);
    QVERIFY(!told->state().invisible);
    QCOMPARE(told->rect(), screenRect(row));
    QVERIFY2(told->rect().top() > f.view.mapToGlobal(list->mapToScene(QPointF())).y(),
        "the row is told at the top of the page");

    // Every control and text of the page told as showing.
    QStringList misplaced;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        if (node && !node->state().invisible && node->role() != QAccessible::Client && node->role() != QAccessible::Pane
            && node->role() != QAccessible::Graphic) {
            const QString what = node->text(QAccessible::Name) + u" ("_s
                + QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName() + u')';
            if (!drawn(item))
                misplaced << what + u" is not drawn"_s;
            else if (node->rect() != screenRect(item))
                misplaced << what + u" is told away from where it is drawn"_s;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(list);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.mid(0, 12).join(u"\n"_s)));
}

QTEST_MAIN(DetailViewTest)
#include "tst_detailview.moc"
