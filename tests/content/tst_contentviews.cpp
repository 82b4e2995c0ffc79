// The content cards in a window over the fake service, stacked as on the
// recording page. QUILLET_SHOTS_DIR, when set, receives a picture of each state.
#include "../app/AppTestSupport.h"

#include "FakePlayback.h"
#include "ToneFile.h"
#include "TestTime.h"
#include "content/AudioPlayerModel.h"
#include "design/SingletonInstance.h"
#include "service/SummaryRecords.h"
#include "service/TranscriptRecords.h"
#include "content/TranscriptSectionModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <QSignalSpy>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;

namespace {

template <typename T> T decoded(const QByteArray &text)
{
    return json::decodeBytes<T>(text);
}

const QByteArray summaryJson = R"({"recording_id":"rec-1","status":"ready",
 "short_summary":"The team agreed to ship the beta on Friday and to review the budget next week.",
 "detailed_summary":"Alice opened with the launch plan. Bob raised the budget overrun; the group agreed to revisit it.",
 "action_items":[], "tags":["launch","budget"],
 "key_dates":[{"id":"k1","label":"Beta launch","date_text":"Friday, May 8","iso_date":"2026-05-08"}],
 "blocks":{"outline":[{"heading":"Launch","bullets":["Beta on Friday","Docs by Thursday"]}],
   "keywords":["beta","budget","docs"],"sentiment":{"overall":"positive","notes":"Upbeat throughout"}}})";

const QByteArray transcriptJson = R"({"recording_id":"rec-1","status":"ready","language":"en","full_text":"",
 "segments":[
  {"id":"s1","speaker_label":"SPEAKER_0","start_time":0.0,"end_time":6.0,"text":"Morning all, let's talk about the launch."},
  {"id":"s2","speaker_label":"SPEAKER_1","start_time":12.5,"end_time":20.0,"text":"The budget is over by ten percent."},
  {"id":"s3","start_time":30.0,"end_time":35.0,"text":"<b>Noted</b>, we'll revisit the budget."}],
 "speakers":[{"id":"sp0","label":"SPEAKER_0","display_name":"Alice"},{"id":"sp1","label":"SPEAKER_1"}]})";

QJsonObject highlightJson(const QString &id, double start)
{
    return {{"id", id}, {"recording_id", "rec-1"}, {"user_id", "u1"}, {"start_time", start}, {"end_time", start + 4},
        {"text", "The budget is over by ten percent."}, {"created_at", "2026-01-01T10:00:00Z"}};
}

} // namespace

class TestContentViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionFixture> session;
    std::unique_ptr<QQuickView> view;
    QTemporaryDir dir;
    QByteArray audio;

    QQuickItem *root() const { return view->rootObject(); }
    TranscriptSectionModel *section() const
    {
        auto *page = root()->findChild<QQuickItem *>(QStringLiteral("hostFlickable"));
        return page ? page->property("section").value<TranscriptSectionModel *>() : nullptr;
    }
    // Shown items of that name, in drawing-tree order.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            out << item;
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            collect(child, name, out);
    }
    QList<QQuickItem *> visibleItems(const char *name) const
    {
        QList<QQuickItem *> out;
        collect(root(), QLatin1String(name), out);
        return out;
    }
    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("QUILLET_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(100);
            view->grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    AudioPlayerModel *player() const { return root()->property("player").value<AudioPlayerModel *>(); }
    void click(QQuickItem *item, QPointF at)
    {
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        audio = writeToneFile(dir.filePath(QStringLiteral("a.m4a")), 4.0, 0.2f, &error);
        QVERIFY2(!audio.isEmpty(), qPrintable(error));
    }

    void init()
    {
        session = std::make_unique<SessionFixture>();
        session->signInThroughRestore();
        SingletonInstance<AppState>::install(session->state.get());
        session->fake.answer("GET", QStringLiteral("/recordings/:id/highlights"),
            Reply::json(200, QJsonArray {highlightJson("h1", 12.5)}));
        session->fake.rootRoute("GET", QStringLiteral("/audio/a.m4a"),
            [this](const Request &r) { return Reply::bytes(r, audio, "audio/mp4"); });
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(820, 1500);
        QList<double> peaks;
        for (int i = 0; i < 120; ++i)
            peaks << 0.15 + 0.8 * std::abs(std::sin(i * 0.23));
        view->setInitialProperties({
            {"summary", QVariant::fromValue(decoded<SummaryResponse>(summaryJson))},
            {"transcript", QVariant::fromValue(decoded<TranscriptResponse>(transcriptJson))},
            {"peaks", QVariant::fromValue(peaks)},
            {"audioUrl", session->fake.rootUrl().toString() + QStringLiteral("/audio/a.m4a")},
        });
        view->setSource(QUrl::fromLocalFile(QStringLiteral(CONTENT_HOST_QML)));
        QCOMPARE(view->status(), QQuickView::Ready);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup()
    {
        view.reset();
        SingletonInstance<AppState>::install(nullptr);
        session.reset();
    }

    void transcriptShowsSpeakersHighlightsAndPlainText()
    {
        QVERIFY(section());
        QTRY_COMPARE(section()->highlights().size(), 1);
        QTRY_COMPARE(visibleItems("segmentRow").size(), 3);
        QCOMPARE(visibleItems("speakerPill").size(), 2);
        // The highlight's row comes with the list's next layout after its answer.
        QTRY_COMPARE(visibleItems("highlightRow").size(), 1);
        const auto texts = visibleItems("segmentText");
        QCOMPARE(texts[2]->property("text").toString(), QStringLiteral("<b>Noted</b>, we'll revisit the budget."));
        QCOMPARE(texts[2]->property("textFormat").toInt(), int(Qt::PlainText));
        shoot(QStringLiteral("content-expanded"));

        // A start time and a highlight both move playback.
        QTest::mouseClick(
            view.get(), Qt::LeftButton, {}, visibleItems("startTime")[1]->mapToScene(QPointF(4, 4)).toPoint());
        QCOMPARE(root()->property("lastSeek").toDouble(), 12.5);
        root()->setProperty("lastSeek", -1);
        QTest::mouseClick(
            view.get(), Qt::LeftButton, {}, visibleItems("highlightRow")[0]->mapToScene(QPointF(6, 6)).toPoint());
        QCOMPARE(root()->property("lastSeek").toDouble(), 12.5);
    }

    void searchAndEditModeFromTheHeader()
    {
        QVERIFY(section());
        QTest::mouseClick(
            view.get(), Qt::LeftButton, {}, visibleItems("searchToggle")[0]->mapToScene(QPointF(5, 5)).toPoint());
        QTRY_COMPARE(visibleItems("searchBar").size(), 1);
        QVERIFY(root()->property("transcriptExpanded").toBool());
        for (const char c : QByteArrayLiteral("budget"))
            QTest::keyClick(view.get(), c);
        QTRY_COMPARE(visibleItems("segmentRow").size(), 2);
        QCOMPARE(visibleItems("matchCount")[0]->property("text").toString(), QStringLiteral("2 matches"));
        shoot(QStringLiteral("content-search"));

        QTest::mouseClick(
            view.get(), Qt::LeftButton, {}, visibleItems("editToggle")[0]->mapToScene(QPointF(5, 5)).toPoint());
        QTRY_COMPARE(visibleItems("segmentEditor").size(), 2);
        QCOMPARE(visibleItems("segmentText").size(), 0);
        // Tab and Shift+Tab leave an editor as they found its text: a
        // keyboard user is not held in the transcript.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QQuickItem *editor = visibleItems("segmentEditor")[0];
            const QString before = editor->property("text").toString();
            editor->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(editor->hasActiveFocus());
            QTest::keyClick(view.get(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(!editor->hasActiveFocus(),
                key == Qt::Key_Tab ? "Tab is held by the editor" : "Shift+Tab is held by the editor");
            QCOMPARE(editor->property("text").toString(), before);
        }

        // The header collapses the card and tells the page; the filter stays.
        QTest::mouseClick(
            view.get(), Qt::LeftButton, {}, visibleItems("transcriptHeader")[0]->mapToScene(QPointF(40, 8)).toPoint());
        QTRY_VERIFY(!root()->property("transcriptExpanded").toBool());
        QCOMPARE(visibleItems("preview").size(), 1);
        QCOMPARE(section()->searchText(), QStringLiteral("budget"));
        shoot(QStringLiteral("content-collapsed"));
    }

    // Opening and closing the card, and its search bar, ease over a time of
    // their own rather than jumping: what comes starts hidden and is whole
    // no sooner than that time after the click.
    void openingClosingAndSearchEase()
    {
        QVERIFY(section());
        QTRY_COMPARE(visibleItems("segmentRow").size(), 3);
        QQuickItem *header = visibleItems("transcriptHeader")[0];
        QElapsedTimer clock;
        const auto easesIn = [&](const char *name, qint64 atLeastMs) {
            const QList<QQuickItem *> shown = visibleItems(name);
            QVERIFY2(shown.size() == 1, name);
            QQuickItem *item = shown[0];
            QVERIFY2(item->opacity() < 0.5, qPrintable(QString::number(item->opacity())));
            QTRY_COMPARE(item->opacity(), 1.0);
            QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
        };

        clock.start();
        click(header, QPointF(40, 8));
        easesIn("preview", 190);
        if (QTest::currentTestFailed())
            return;

        clock.restart();
        click(header, QPointF(40, 8));
        easesIn("segmentList", 190);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(visibleItems("segmentRow").size(), 3);
        QTRY_COMPARE(visibleItems("segmentRow")[0]->opacity(), 1.0);

        clock.restart();
        click(visibleItems("searchToggle")[0], QPointF(5, 5));
        easesIn("searchBar", 140);
        if (QTest::currentTestFailed())
            return;

        // Closed, it goes the same way before it leaves the card.
        clock.restart();
        click(visibleItems("searchToggle")[0], QPointF(5, 5));
        QCOMPARE(section()->searchActive(), false);
        QCOMPARE(visibleItems("searchBar").size(), 1);
        QTRY_COMPARE(visibleItems("searchBar").size(), 0);
        QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
    }

    // A long day's transcript: only the rows on screen exist, a row changes in
    // place without touching the others or the scroll position, and a search
    // keeps the rows that still match.
    void longTranscriptKeepsRowsOnScreenOnly()
    {
        TranscriptResponse transcript;
        transcript.recordingId = QStringLiteral("rec-1");
        for (int i = 0; i < 8000; ++i) {
            Segment segment;
            segment.id = QStringLiteral("s%1").arg(i);
            segment.speakerLabel = QStringLiteral("SPEAKER_%1").arg(i % 6);
            segment.startTime = i * 3.0;
            segment.endTime = segment.startTime + 3;
            segment.text = QStringLiteral("Point %1 about the %2.").arg(i).arg(i % 3 ? "roadmap" : "budget");
            transcript.segments << segment;
        }
        root()->setProperty("transcript", QVariant::fromValue(transcript));
        auto *page = root()->findChild<QQuickItem *>(QStringLiteral("hostFlickable"));
        QVERIFY(page && section());
        QTRY_COMPARE(section()->segments()->rowCount(), 8000);
        // Every row the list has made, shown or waiting for reuse.
        const auto rows = [this] {
            QList<QQuickItem *> made;
            const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (item->objectName() == u"segmentRow")
                    made << item;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(root());
            return made;
        };
        const auto shownRows = [this] {
            QHash<QString, QQuickItem *> byId;
            for (QQuickItem *row : visibleItems("segmentRow"))
                byId.insert(row->property("segmentId").toString(), row);
            return byId;
        };
        QTRY_VERIFY(!shownRows().isEmpty());
        QVERIFY2(rows().size() < 80, qPrintable(QString::number(rows().size())));

        QMetaObject::invokeMethod(
            page, "positionViewAtSegment", Q_ARG(QVariant, 4000), Q_ARG(QVariant, 0 /* Beginning */));
        QTRY_VERIFY(shownRows().contains(QStringLiteral("s4000")));
        QVERIFY2(rows().size() < 80, qPrintable(QString::number(rows().size())));
        view->grabWindow(); // lays the list out at its new place

        QSignalSpy resets(section()->segments(), &QAbstractItemModel::modelReset);
        const QHash<QString, QQuickItem *> before = shownRows();
        const qreal contentY = page->property("contentY").toReal();
        section()->setEditedText(QStringLiteral("s4001"), QStringLiteral("Changed in place"));
        QTRY_COMPARE(before.value(QStringLiteral("s4001"))->property("shownText").toString(),
            QStringLiteral("Changed in place"));
        QCOMPARE(shownRows(), before);
        QCOMPARE(page->property("contentY").toReal(), contentY);

        // "budget" keeps every third row: those on screen keep their delegates
        // as the rows change, before the list moves to the first match.
        QHash<QString, QQuickItem *> after;
        const auto filtered
            = connect(section(), &TranscriptSectionModel::filterChanged, this, [&] { after = shownRows(); });
        section()->setSearchText(QStringLiteral("budget"));
        QTRY_COMPARE(section()->segments()->rowCount(), 2667);
        disconnect(filtered);
        QCOMPARE(resets.size(), 0);
        QVERIFY(!after.isEmpty());
        int kept = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.contains(it.key())) {
                QCOMPARE(it.value(), before.value(it.key()));
                ++kept;
            }
        }
        QVERIFY(kept > 0);
        QVERIFY2(rows().size() < 80, qPrintable(QString::number(rows().size())));
    }

    // A segment of 4,000 characters is far taller than the window: a search
    // brings its match's own line into view, with the search bar above it
    // when both fit, not the row's top. A longer one is laid out a piece at
    // a time: the list waits for the piece that holds the match and shows
    // its line.
    void searchShowsTheMatchInsideATallRow_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("matchAt");
        QTest::addColumn<bool>("barShown");
        QTest::newRow("near the end") << 4000 << 3950 << false;
        QTest::newRow("near the start") << 4000 << 40 << true;
        QTest::newRow("long segment, near the end") << 20000 << 19900 << false;
        QTest::newRow("long segment, past the first pieces") << 20000 << 9000 << false;
    }
    void searchShowsTheMatchInsideATallRow()
    {
        QFETCH(int, length);
        QFETCH(int, matchAt);
        QFETCH(bool, barShown);
        QString text;
        while (text.size() < length)
            text += QStringLiteral("and then the launch plan came back again ");
        text = text.left(matchAt) + QStringLiteral(" needle ") + text.mid(matchAt + 8);
        text.truncate(length);
        matchAt += 1;
        TranscriptResponse transcript = decoded<TranscriptResponse>(transcriptJson);
        Segment tall;
        tall.id = QStringLiteral("s4");
        tall.startTime = 40;
        tall.endTime = 400;
        tall.text = text;
        transcript.segments << tall;
        root()->setProperty("transcript", QVariant::fromValue(transcript));
        auto *page = root()->findChild<QQuickItem *>(QStringLiteral("hostFlickable"));
        QVERIFY(page && section());
        QTRY_COMPARE(section()->segments()->rowCount(), 4);
        view->resize(820, 420);
        QTRY_COMPARE(page->height(), 420.0);

        section()->toggleSearch();
        section()->setSearchText(QStringLiteral("Needle"));
        QCOMPARE(section()->segments()->rowCount(), 1);
        // The tall segment's text in a row of the list (not one made ahead, waiting aside).
        auto *content = page->property("contentItem").value<QQuickItem *>();
        const auto inTheList = [content](QQuickItem *item) {
            for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
                if (up->parentItem() == content)
                    return true;
            }
            return false;
        };
        const auto shownText = [&]() -> QQuickItem * {
            for (QQuickItem *item : visibleItems("segmentText")) {
                if (inTheList(item) && item->property("text").toString() == text)
                    return item;
            }
            return nullptr;
        };
        // The text item that holds the match, its piece's of a long text, and
        // where the match stands in it.
        const auto holder = [&](QQuickItem *shown, int &at) -> QQuickItem * {
            at = matchAt;
            if (length <= 4000)
                return shown;
            QList<QQuickItem *> pieces;
            collect(shown, QStringLiteral("textPiece"), pieces);
            for (QQuickItem *piece : std::as_const(pieces)) {
                const int size = int(piece->property("text").toString().size());
                if (at < size)
                    return piece;
                at -= size;
            }
            return nullptr;
        };
        // The match's line, as its text lays out at its width.
        const auto lineOf = [](QQuickItem *item, int at) {
            const QString laidOut = item->property("text").toString();
            QTextLayout layout(laidOut, item->property("font").value<QFont>());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            QRectF line;
            qreal y = 0;
            layout.beginLayout();
            for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
                next.setLineWidth(item->width());
                if (at >= next.textStart() && at < next.textStart() + next.textLength())
                    line = QRectF(0, y, item->width(), next.height());
                y += next.height();
            }
            layout.endLayout();
            return line;
        };
        const QRectF bounds = page->mapRectToScene(page->boundingRect());
        const auto inView = [&](QQuickItem *item, const QRectF &part) {
            return item && item->isVisible() && bounds.contains(item->mapRectToScene(part));
        };
        QString seen = QStringLiteral("no row");
        QTRY_VERIFY2(
            [&] {
                QQuickItem *shown = shownText();
                int at = 0;
                QQuickItem *target = shown ? holder(shown, at) : nullptr;
                if (!target)
                    return false;
                const QRectF line = lineOf(target, at);
                seen = QStringLiteral("line at %1 of %2, list at %3 of %4")
                           .arg(target->mapRectToScene(line).y())
                           .arg(shown->height())
                           .arg(bounds.y())
                           .arg(bounds.height());
                // Looked up each time: the bar is hidden with its card while the card is out of view.
                QQuickItem *bar = visibleItems("searchBar").value(0);
                return !line.isEmpty() && shown->height() > page->height() && inView(target, line)
                    && (!barShown || (bar && inView(bar, bar->boundingRect())));
            }(),
            qPrintable(seen));
        shoot(QStringLiteral("content-search-tall-row-") + QString::number(matchAt));
    }

    // The card can be far taller than the window: the rename dialog opens in
    // the middle of the window, not in the middle of the card.
    // Many speakers never wrap: the chips past the card's edge scroll into
    // reach, by a sideways wheel or by the keyboard focus moving onto one.
    void everySpeakerChipCanBeReached()
    {
        TranscriptResponse transcript = decoded<TranscriptResponse>(transcriptJson);
        transcript.speakers.clear();
        for (int i = 0; i < 6; ++i) {
            Speaker speaker;
            speaker.id = QStringLiteral("sp%1").arg(i);
            speaker.label = QStringLiteral("SPEAKER_%1").arg(i);
            speaker.displayName = QStringLiteral("Participant with a long name %1").arg(i + 1);
            transcript.speakers << speaker;
        }
        root()->setProperty("transcript", QVariant::fromValue(transcript));
        auto *strip = root()->findChild<QQuickItem *>(QStringLiteral("speakerStrip"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->property("contentWidth").toReal() > strip->width());
        QTRY_COMPARE(visibleItems("speakerChip").size(), 6);
        const auto chips = visibleItems("speakerChip");
        const auto shown = [strip](QQuickItem *chip) {
            const QRectF box = chip->mapRectToItem(strip, QRectF(0, 0, chip->width(), chip->height()));
            return box.left() >= -0.5 && box.right() <= strip->width() + 0.5;
        };
        QVERIFY(shown(chips.first()));
        QVERIFY2(!shown(chips.last()), "six long names should run past the card");
        const QRectF card = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
        QVERIFY(card.right() <= view->width());

        // A sideways wheel over the chips, or Shift with the wheel, moves them;
        // a plain wheel is left to the page.
        const QPointF at = card.center();
        const auto turn = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent wheel(
                at, view->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &wheel);
        };
        turn(QPoint(0, -120), Qt::NoModifier);
        QCOMPARE(strip->property("contentX").toReal(), 0.0);
        turn(QPoint(0, -120), Qt::ShiftModifier);
        const qreal moved = strip->property("contentX").toReal();
        QVERIFY(moved > 0);
        for (int notch = 0; notch < 40 && !shown(chips.last()); ++notch)
            turn(QPoint(-120, 0), Qt::NoModifier);
        QVERIFY(shown(chips.last()));
        turn(QPoint(-120, 0), Qt::NoModifier); // never past the end
        QVERIFY(shown(chips.last()));
        click(chips.last(), QPointF(6, 6));
        QTRY_VERIFY(section()->qmlRenamingSpeaker().isValid());
        QCOMPARE(section()->qmlRenamingSpeaker().value<Speaker>().id, QStringLiteral("sp5"));
        section()->cancelRename();

        // Back at the start, the keyboard focus on the last chip brings it in.
        strip->setProperty("contentX", 0);
        QVERIFY(!shown(chips.last()));
        chips.last()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(shown(chips.last()));
        shoot(QStringLiteral("content-speakers"));
    }

    void renameDialogOpensInTheMiddleOfTheWindow()
    {
        view->resize(820, 360);
        QTRY_COMPARE(root()->height(), 360.0); // the window system resizes in its own time
        auto *flick = root()->findChild<QQuickItem *>(QStringLiteral("hostFlickable"));
        // The top of the transcript card in view: its block is in the list.
        auto *pageRows = flick->property("rows").value<QObject *>();
        auto *head = root()->findChild<QQuickItem *>(QStringLiteral("transcriptSection"));
        QVERIFY(pageRows && head);
        int headRow = -1;
        QVERIFY(QMetaObject::invokeMethod(pageRows, "rowOfBlock", Q_RETURN_ARG(int, headRow), Q_ARG(QObject *, head)));
        QMetaObject::invokeMethod(flick, "positionViewAtIndex", Q_ARG(int, headRow), Q_ARG(int, 0 /* Beginning */));
        view->grabWindow();
        auto *chip = visibleItems("speakerChip").value(1);
        QVERIFY(chip);
        const auto *content = flick->property("contentItem").value<QQuickItem *>();
        flick->setProperty("contentY", chip->mapToItem(content, QPointF()).y() - 40);
        QTRY_VERIFY(chip->mapToScene(QPointF()).y() < 60);
        click(chip, QPointF(6, 6));
        QTRY_VERIFY(section()->qmlRenamingSpeaker().isValid());
        auto *dialog = root()->findChild<QObject *>(QStringLiteral("renameSpeakerDialog"));
        QVERIFY(dialog);
        auto *box = dialog->property("contentItem").value<QQuickItem *>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        const QPointF centre = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
        QVERIFY2(std::abs(centre.y() - view->height() / 2.0) < 2 && std::abs(centre.x() - view->width() / 2.0) < 2,
            qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
        shoot(QStringLiteral("content-rename"));
    }

    // Text from the service can run to millions of characters. A card lays
    // out only the text it shows, cut or in pieces of a bounded length, so
    // opening a recording with such a text costs about what one with a long
    // but ordinary text does (the benchmarks time it).
    void longTextsLayOutBoundedPieces_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<QString>("textItem");
        QTest::newRow("detailed summary, collapsed")
            << QStringLiteral("detailed") << false << QStringLiteral("detailedSummary");
        QTest::newRow("detailed summary, expanded")
            << QStringLiteral("detailed") << true << QStringLiteral("detailedSummary");
        QTest::newRow("short summary") << QStringLiteral("short") << false << QStringLiteral("shortSummary");
        QTest::newRow("transcript segment") << QStringLiteral("segment") << false << QStringLiteral("segmentText");
        QTest::newRow("transcript without segments")
            << QStringLiteral("fullText") << false << QStringLiteral("fullTextPiece");
    }
    void longTextsLayOutBoundedPieces()
    {
        QFETCH(QString, where);
        QFETCH(bool, expand);
        QFETCH(QString, textItem);
        const SummaryResponse ordinarySummary = decoded<SummaryResponse>(summaryJson);
        const TranscriptResponse ordinaryTranscript = decoded<TranscriptResponse>(transcriptJson);
        const auto toggle = [this] { return root()->findChild<QQuickItem *>(QStringLiteral("detailedToggle")); };
        const auto card = [&]() -> QObject * {
            for (QQuickItem *item = toggle(); item; item = item->parentItem()) {
                if (item->property("showDetailed").isValid())
                    return item;
            }
            return nullptr;
        };
        QVERIFY(card());
        const auto textWith = [](qsizetype length) {
            return QStringLiteral("Budget review and launch plan. ").repeated(length / 31 + 1).left(length);
        };
        // The cards are handed an ordinary text, drawn, then handed the text
        // and drawn again.
        const auto open = [&](const QString &text) {
            card()->setProperty("showDetailed", false);
            root()->setProperty("summary", QVariant::fromValue(ordinarySummary));
            root()->setProperty("transcript", QVariant::fromValue(ordinaryTranscript));
            view->grabWindow();
            SummaryResponse summary = ordinarySummary;
            TranscriptResponse transcript = ordinaryTranscript;
            if (where == u"detailed")
                summary.detailedSummary = text;
            else if (where == u"short")
                summary.shortSummary = text;
            else if (where == u"segment")
                transcript.segments.first().text = text;
            else {
                transcript.segments.clear();
                transcript.fullText = text;
            }
            root()->setProperty("summary", QVariant::fromValue(summary));
            root()->setProperty("transcript", QVariant::fromValue(transcript));
            if (expand)
                card()->setProperty("showDetailed", true);
            view->grabWindow();
        };
        open(textWith(5'000'000));

        // What the text items of the place lay out: nothing while collapsed,
        // pieces of a bounded length when shown.
        const auto longestHeld = [&] {
            QString held;
            const std::function<void(QQuickItem *, bool)> walk = [&](QQuickItem *item, bool inside) {
                inside = inside || item->objectName() == textItem;
                const QString text
                    = inside && item->inherits("QQuickText") ? item->property("text").toString() : QString();
                if (text.size() > held.size())
                    held = text;
                for (QQuickItem *child : item->childItems())
                    walk(child, inside);
            };
            walk(root(), false);
            return held;
        };
        QString held = longestHeld();
        if (where == u"detailed" && !expand) {
            QVERIFY2(held.isEmpty(), qPrintable(QString::number(held.size())));
        } else {
            // One text item holds one piece of the text, of a bounded length.
            // The pieces are made over the next frames on a busy machine.
            QTRY_VERIFY_WITH_TIMEOUT(!(held = longestHeld()).isEmpty(), within(5000));
            QVERIFY2(held.size() <= 2000, qPrintable(QString::number(held.size())));
            QVERIFY(textWith(4000).contains(held));
        }
    }

    // A recording without waveform peaks has a plain slider: its arrow keys
    // seek, 5 seconds a press as the waveform's do, and the handle stays
    // where they put it as the position is read again.
    void plainSliderKeysSeek_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("right") << int(Qt::Key_Right) << 20.0 << 25.0;
        QTest::newRow("left") << int(Qt::Key_Left) << 20.0 << 15.0;
        QTest::newRow("right at the end") << int(Qt::Key_Right) << 58.0 << 60.0;
        QTest::newRow("left at the start") << int(Qt::Key_Left) << 3.0 << 0.0;
    }
    void plainSliderKeysSeek()
    {
        QFETCH(int, key);
        QFETCH(double, from);
        QFETCH(double, to);
        QPointer<FakePlayback> engine;
        AudioPlayerModel model([&engine] {
            auto made = std::make_unique<FakePlayback>();
            engine = made.get();
            return made;
        });
        model.setPositionInterval(5);
        model.load(QStringLiteral("http://127.0.0.1:1/a.m4a"), 60);
        QVERIFY(engine);
        Q_EMIT engine->ready(60);
        engine->positionValue = from;
        QTRY_COMPARE(model.currentTime(), from);

        QQuickView playerView;
        playerView.engine()->addImportPath(QStringLiteral("qrc:/"));
        playerView.setResizeMode(QQuickView::SizeRootObjectToView);
        playerView.resize(600, 200);
        playerView.setInitialProperties(
            {{"player", QVariant::fromValue<QObject *>(&model)}, {"peaks", QVariant::fromValue(QVariantList {})}});
        playerView.setSource(QUrl(QStringLiteral("qrc:/Quillet/content/AudioPlayerView.qml")));
        QCOMPARE(playerView.status(), QQuickView::Ready);
        playerView.show();
        // Focus given before the window is active comes back with the
        // window's activation, not from the keyboard: no ring then.
        QVERIFY(QTest::qWaitForWindowActive(&playerView));
        auto *slider = playerView.rootObject()->findChild<QQuickItem *>(QStringLiteral("positionSlider"));
        QVERIFY(slider && slider->isVisible());
        slider->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(slider->hasActiveFocus());
        auto *ring = slider->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY2(ring && ring->isVisible(), "no focus ring on the slider");

        QTest::keyClick(&playerView, Qt::Key(key));
        QTRY_VERIFY2(
            !engine->calls.isEmpty() && engine->calls.constLast().name == u"seek", "the key did not seek the audio");
        QCOMPARE(engine->calls.constLast().value, to);
        QTRY_COMPARE(model.currentTime(), to);
        QCOMPARE(slider->property("value").toDouble(), to);
        // The position is read again every 5 ms: the handle stays.
        QTest::qWait(100);
        QCOMPARE(model.currentTime(), to);
        QCOMPARE(slider->property("value").toDouble(), to);
        QVERIFY(!model.isScrubbing());
        QVERIFY(!model.isPlaying());
    }

    void playerLoadsPlaysAndScrubs()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test sound server (scripts/with-services.sh)");
        auto *playPause = visibleItems("playPause").value(0);
        QVERIFY(playPause);
        QCOMPARE(visibleItems("loadStatus")[0]->property("text").toString(), QStringLiteral("Loading…"));
        QTRY_VERIFY_WITH_TIMEOUT(player()->isReady(), 10000);
        QVERIFY(std::abs(player()->duration() - 4.0) < 0.05);
        QVERIFY(playPause->isEnabled());
        QCOMPARE(visibleItems("duration")[0]->property("text").toString(), QStringLiteral("0:04"));
        QCOMPARE(visibleItems("positionSlider").size(), 0);

        // A click on the waveform is a drag of length 0: it seeks, and does not play.
        auto *waveform = visibleItems("waveform")[0];
        click(waveform, QPointF(waveform->width() / 2, waveform->height() / 2));
        QVERIFY(std::abs(player()->currentTime() - 2.0) < 0.05);
        QVERIFY(!player()->isScrubbing());
        QVERIFY(!player()->isPlaying());

        click(visibleItems("rate_1.5")[0], QPointF(4, 4));
        QCOMPARE(player()->playbackRate(), 1.5);
        click(playPause, QPointF(10, 10));
        QVERIFY(player()->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player()->currentTime() > 2.3, 5000);
        shoot(QStringLiteral("content-playing"));
        // Playback ends by itself near the end.
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), 5000);
        click(visibleItems("skipBack")[0], QPointF(4, 4));
        QCOMPARE(player()->currentTime(), 0.0);
    }
};

QTEST_MAIN(TestContentViews)
#include "tst_contentviews.moc"
