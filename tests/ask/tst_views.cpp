// The Ask and Messages screens in a window over the fake service: their
// empty states, a loaded conversation, a source chip that opens its recording
// and own messages on the trailing side.
#include "AskTestSupport.h"
#include "../app/AppTestSupport.h"

#include "ask/AskMemoryModel.h"
#include "ItemTree.h"
#include "Wheel.h"
#include "app/MainWindowModel.h"
#include "ask/MessagesModel.h"
#include "design/SingletonInstance.h"
#include "TestTime.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QSet>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;

namespace {

// Markup in a long snippet, with an image on a host that must never be asked.
const QString markupSnippet = QStringLiteral("we <b>agreed</b> to ship the first version by the end of the month, "
                                             "and to look at the price again after the launch"
                                             "<img src=\"http://127.0.0.1:9/x.png\">");

QJsonObject threadDetail()
{
    return {{"id", "t1"}, {"title", "Commitments"}, {"created_at", "2026-01-01T00:00:00Z"},
        {"updated_at", "2026-01-02T00:00:00Z"},
        {"messages",
            QJsonArray {askMessageJson("m1", "user", "What did I promise <b>Ana</b>?"),
                askMessageJson("m2", "assistant", "You promised the Q3 report by Friday.", true,
                    QJsonArray {citationJson("rec-7", 3725, markupSnippet), citationJson("rec-8", 65)}),
                askMessageJson("m3", "user", "Anything about the roof?"),
                askMessageJson("m4", "assistant", "", false)}}};
}

struct ScreenFixture
{
    SessionFixture session;
    MainWindowModel mainWindow;
    QQuickView view;

    ScreenFixture()
    {
        session.signInThroughRestore();
        SingletonInstance<AppState>::install(session.state.get());
        mainWindow.setAppState(session.state.get());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(760, 600); // the content area of the smallest main window
    }
    ~ScreenFixture()
    {
        waitForObjectsMade(view.engine());
        SingletonInstance<AppState>::install(nullptr);
    }

    bool show(const QString &file, const QVariantMap &properties = {})
    {
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/ask/") + file));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        view.requestActivate();
        return QTest::qWaitForWindowActive(&view);
    }

    QQuickItem *item(const char *name) const { return view.rootObject()->findChild<QQuickItem *>(QLatin1String(name)); }

    // Ask with one conversation, "Everything", of one exchange answered with
    // `answer` citing `citations`, shown and opened.
    bool openOneExchange(const QString &answer, const QJsonArray &citations = {})
    {
        session.fake.answer("GET", "/memory/threads",
            Reply::json(200, QJsonArray {askThreadJson("t1", "Everything", "2026-01-02T00:00:00Z")}));
        session.fake.answer("GET", "/memory/threads/t1",
            Reply::json(200,
                QJsonObject {{"id", "t1"}, {"title", "Everything"}, {"created_at", "2026-01-01T00:00:00Z"},
                    {"updated_at", "2026-01-02T00:00:00Z"},
                    {"messages",
                        QJsonArray {askMessageJson("q1", "user", "Everything?"),
                            askMessageJson("a1", "assistant", answer, true, citations)}}}));
        if (!show(QStringLiteral("AskMemoryView.qml"), {{"mainWindow", QVariant::fromValue(&mainWindow)}}))
            return false;
        auto *ask = model<AskMemoryModel>();
        if (!QTest::qWaitFor([ask] { return ask->threads().size() == 1; }))
            return false;
        ask->openThreadLater(QStringLiteral("t1"));
        return true;
    }

    template <typename Model> Model *model() const
    {
        return qobject_cast<Model *>(view.rootObject()->property("model").value<QObject *>());
    }

    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("QUILLET_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(50);
            view.grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

// Visible items below `root` in the visual tree (delegates included) whose
// type name starts with `typeName` or whose object name is `name`.
QList<QQuickItem *> visibleItems(QQuickItem *root, const char *typeName, const QString &name = {})
{
    QList<QQuickItem *> found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *item : children) {
        if (!item->isVisible())
            continue;
        if ((typeName && QByteArray(item->metaObject()->className()).startsWith(typeName))
            || (!name.isEmpty() && item->objectName() == name))
            found << item;
        found << visibleItems(item, typeName, name);
    }
    return found;
}

// Each item of that object name inside the list's viewport by its text, with
// where it sits in the window.
QHash<QString, std::pair<QQuickItem *, QPointF>> shownByText(QQuickItem *list, const QString &name)
{
    QHash<QString, std::pair<QQuickItem *, QPointF>> shown;
    for (QQuickItem *item : visibleItems(list, nullptr, name)) {
        const qreal top = item->mapToItem(list, QPointF()).y();
        if (top + item->height() > 0 && top < list->height())
            shown.insert(item->property("text").toString(), {item, item->mapToScene(QPointF())});
    }
    return shown;
}

/// The id of the record a list row shows; empty for anything else.
QString idOf(const QQuickItem *row)
{
    const QVariant record = row ? row->property("modelData") : QVariant();
    if (record.metaType() == QMetaType::fromType<AskThread>())
        return record.value<AskThread>().id;
    if (record.metaType() == QMetaType::fromType<DmThread>())
        return record.value<DmThread>().id;
    return {};
}

/// Where each row of `list` inside its viewport is drawn, by its record's id.
QHash<QString, qreal> rowsOnScreen(QQuickItem *list)
{
    QHash<QString, qreal> rows;
    const auto *content = list->property("contentItem").value<QQuickItem *>();
    const QList<QQuickItem *> children = content->childItems();
    for (QQuickItem *row : children) {
        const QString id = idOf(row);
        const qreal top = row->mapToItem(list, QPointF()).y();
        if (row->isVisible() && !id.isEmpty() && top + row->height() > 0 && top < list->height())
            rows.insert(id, row->mapToScene(QPointF()).y());
    }
    return rows;
}

} // namespace

class ViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A QML warning (a broken binding, an unknown type) fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void askEmpty();
    void askConversationAndSources();
    void messagesEmpty();
    void messagesConversation();
    void askAnswerKeepsTheRowsInView();
    void messagePollChangesOneRowInPlace();
    void openConversationPollsInFlatMemory();
    void threadListsKeepTheirPlace_data();
    void threadListsKeepTheirPlace();
    void screensLeaveAndComeBackWithTheirWindow_data();
    void screensLeaveAndComeBackWithTheirWindow();
    void longTextsAreShownWhole_data();
    void longTextsAreShownWhole();
    void manySourcesComeAFewAtATurn();
    void manyConversationsMakeOnlyTheRowsOnView();
    void longListsAnswerTheEdgeKeys_data();
    void serviceTextIsCutBeforeLayout();
    void longListsAnswerTheEdgeKeys();
};

void ViewsTest::askEmpty()
{
    ScreenFixture f;
    f.session.fake.answer("GET", "/memory/threads", Reply::error(500, "The memory service is unavailable."));
    QVERIFY(f.show(QStringLiteral("AskMemoryView.qml"), {{"mainWindow", QVariant::fromValue(&f.mainWindow)}}));
    // A failed load is said in the error line under the header; the column
    // reads "No conversations yet." and offers nothing of its own.
    QTRY_VERIFY(f.item("errorText")->isVisible());
    QCOMPARE(f.item("errorText")->property("text").toString(), QStringLiteral("The memory service is unavailable."));
    QVERIFY(f.item("noConversations")->isVisible());
    QVERIFY(visibleItems(f.view.rootObject(), nullptr, QStringLiteral("loadRetry")).isEmpty());
    QVERIFY(f.item("suggestions")->isVisible());
    QVERIFY(!f.item("askButton")->isEnabled());
    QCOMPARE(f.item("conversationTitle")->property("text").toString(), QStringLiteral("Ask Memory"));
    f.shoot(QStringLiteral("ask-empty"));
}

void ViewsTest::askConversationAndSources()
{
    ScreenFixture f;
    f.session.fake.answer("GET", "/memory/threads",
        Reply::json(200,
            QJsonArray {askThreadJson("t1", "Commitments", "2026-01-02T00:00:00Z"),
                askThreadJson("t2", QJsonValue::Null, "2026-01-01T00:00:00Z")}));
    f.session.fake.answer("GET", "/memory/threads/t1", Reply::json(200, threadDetail()));
    QVERIFY(f.show(QStringLiteral("AskMemoryView.qml"), {{"mainWindow", QVariant::fromValue(&f.mainWindow)}}));
    auto *model = f.model<AskMemoryModel>();
    QVERIFY(model);
    QTRY_COMPARE(f.item("threadList")->property("count").toInt(), 2);
    // The keyboard reaches the list: Return opens the current (first) row.
    f.item("threadList")->forceActiveFocus();
    QTest::keyClick(&f.view, Qt::Key_Return);
    QTRY_COMPARE(model->history().size(), 2);
    QCOMPARE(model->selectedThreadId(), QStringLiteral("t1"));
    QTRY_VERIFY(!f.item("suggestions")->isVisible());
    QCOMPARE(f.item("conversationTitle")->property("text").toString(), QStringLiteral("Commitments"));
    model->setQuestion(QStringLiteral("And the budget?"));
    QTRY_VERIFY(f.item("askButton")->isEnabled());

    // Service text stays plain; the unanswered question shows the fallback line.
    QList<QQuickItem *> chips = visibleItems(f.view.rootObject(), "CitationChip");
    QTRY_COMPARE((chips = visibleItems(f.view.rootObject(), "CitationChip")).size(), 2);
    const QList<QQuickItem *> texts = visibleItems(f.view.rootObject(), nullptr, QStringLiteral("notFoundText"));
    QVERIFY(!texts.isEmpty());
    QCOMPARE(texts.first()->property("text").toString(), QStringLiteral("I couldn't find anything about that yet."));
    // The answer that found its sources has no such line, even hidden: each
    // exchange of a long conversation would lay its answer out twice.
    QCOMPARE(itemsInTree(f.item("exchangeList"), QLatin1String("notFoundText")).size(), 1);
    f.shoot(QStringLiteral("ask-conversation"));

    QQuickItem *chip = chips.first();
    QCOMPARE(chip->findChild<QQuickItem *>(QStringLiteral("chipTime"))->property("text").toString(),
        QStringLiteral("1:02:05"));
    // The chip's tooltip shows its snippet as the service wrote it, tags and all.
    const auto centreOfChip
        = [chip] { return chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint(); };
    // The tooltip is made when the pointer comes. The pointer comes again, a
    // pixel aside each time, while a busy machine still lays the rows out.
    QVERIFY(!chip->findChild<QObject *>(QStringLiteral("snippetTip")));
    QObject *tip = nullptr;
    int moves = 0;
    QTRY_VERIFY((QTest::mouseMove(&f.view, centreOfChip() + QPoint(++moves % 2, 0)),
        tip = chip->findChild<QObject *>(QStringLiteral("snippetTip"))));
    const QPoint chipCentre = centreOfChip();
    QCOMPARE(tip->property("label").toString(), markupSnippet);
    const auto *tipText = tip->property("contentItem").value<QQuickItem *>();
    QVERIFY(tipText);
    QCOMPARE(tipText->property("text").toString(), markupSnippet);
    QCOMPARE(tipText->property("textFormat").toInt(), 0); // Text.PlainText
    // A long passage wraps in a tooltip of bounded width.
    QCOMPARE(tip->property("width").toReal(), 360.0);
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, chipCentre);
    QCOMPARE(f.mainWindow.selectedRecordingId(), QStringLiteral("rec-7"));
    QCOMPARE(f.mainWindow.shownSection(), QStringLiteral("library"));
}

void ViewsTest::messagesEmpty()
{
    ScreenFixture f;
    f.session.fake.answer("GET", "/dms", Reply::json(200, QJsonArray {}));
    QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
    QTRY_VERIFY(f.session.fake.requests().last().apiPath() == "/dms" && !f.model<MessagesModel>()->loading());
    QVERIFY(f.item("emptyState")->isVisible());
    QVERIFY(!f.item("loadErrorState")->isVisible());
    QVERIFY(!f.item("selectPrompt")->isVisible());
    QVERIFY(!f.item("conversation")->isVisible());
    f.shoot(QStringLiteral("messages-empty"));
}

void ViewsTest::messagesConversation()
{
    ScreenFixture f;
    QJsonObject withLast = dmThreadJson("t1", {"u1", "u2"}, {{"u1", "Ada"}, {"u2", "Grace Hopper"}});
    withLast.insert(QStringLiteral("last_message"), dmMessageJson("m2", "t1", "u1", "See you at 3."));
    f.session.fake.answer("GET", "/dms",
        Reply::json(200, QJsonArray {withLast, dmThreadJson("t2", {"u1", "u3"}, {{"u3", QJsonValue::Null}})}));
    f.session.fake.answer("GET", "/dms/t1/messages",
        Reply::json(200,
            QJsonArray {dmMessageJson("m1", "t1", "u2", "Can you send the <i>notes</i> from Monday?"),
                dmMessageJson("m2", "t1", "u1", "See you at 3.")}));
    QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
    auto *model = f.model<MessagesModel>();
    QTRY_COMPARE(f.item("threadList")->property("count").toInt(), 2);
    QVERIFY(f.item("selectPrompt")->isVisible());
    f.shoot(QStringLiteral("messages-threads"));

    model->selectThreadLater(QStringLiteral("t1"));
    QTRY_COMPARE(f.item("messageList")->property("count").toInt(), 2);
    QCOMPARE(f.item("conversationTitle")->property("text").toString(), QStringLiteral("Grace Hopper"));
    QVERIFY(!f.item("sendButton")->isEnabled());
    QTest::qWait(50);
    const QList<QQuickItem *> bubbles = visibleItems(f.view.rootObject(), nullptr, QStringLiteral("bubble"));
    QCOMPARE(bubbles.size(), 2);
    const QQuickItem *list = f.item("messageList");
    for (const QQuickItem *bubble : bubbles) {
        const QString body = bubble->findChild<QQuickItem *>(QStringLiteral("bodyText"))->property("text").toString();
        const qreal middle = bubble->mapToItem(list, QPointF(bubble->width() / 2, 0)).x();
        // The user's own message sits on the trailing side.
        QCOMPARE(middle > list->width() / 2, body == QStringLiteral("See you at 3."));
    }
    model->setMessageText(QStringLiteral("On my way"));
    QTRY_VERIFY(f.item("sendButton")->isEnabled());
    f.shoot(QStringLiteral("messages-conversation"));
    model->stopPolling();
}

void ViewsTest::longTextsAreShownWhole_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("text");
    const QString words = QStringLiteral("Budget review and launch plan. ").repeated(1700);
    const QString paragraphs = QStringLiteral("Budget review.\nLaunch plan.\n\n").repeated(1800);
    for (const char *screen : {"ask", "messages"}) {
        QTest::addRow("%s, words", screen) << QString::fromLatin1(screen) << words;
        QTest::addRow("%s, paragraphs", screen) << QString::fromLatin1(screen) << paragraphs;
    }
}

// A long answer or message is shown whole, a piece at a time: in the end
// every character is on the page and the list scrolls to the text's end,
// and no one text item lays out more than a bounded piece.
void ViewsTest::longTextsAreShownWhole()
{
    QFETCH(QString, screen);
    QFETCH(QString, text);
    ScreenFixture f;
    QQuickItem *list = nullptr;
    QString textName;
    if (screen == u"ask") {
        QVERIFY(f.openOneExchange(text));
        list = f.item("exchangeList");
        textName = QStringLiteral("answerText");
    } else {
        f.session.fake.answer("GET", "/dms",
            Reply::json(200, QJsonArray {dmThreadJson("t1", {"u1", "u2"}, {{"u1", "Ada"}, {"u2", "Grace Hopper"}})}));
        f.session.fake.answer("GET", "/dms/t1/messages",
            Reply::json(200,
                QJsonArray {dmMessageJson("m1", "t1", "u2", "Here it is."), dmMessageJson("m2", "t1", "u2", text)}));
        QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
        auto *model = f.model<MessagesModel>();
        QTRY_COMPARE(model->threads().size(), 1);
        model->selectThreadLater(QStringLiteral("t1"));
        list = f.item("messageList");
        textName = QStringLiteral("bodyText");
    }
    QVERIFY(list);
    QQuickItem *longText = nullptr;
    QTRY_VERIFY((longText = shownByText(list, textName).value(text).first));
    QTRY_VERIFY_WITH_TIMEOUT(longText->property("complete").toBool(), within(10000));
    QCOMPARE(longTextShown(longText), QString(text).remove(u'\n'));
    const QList<QQuickItem *> pieces = itemsInTree(longText, QLatin1String("textPiece"));
    QVERIFY(pieces.size() > 10);
    for (const QQuickItem *piece : pieces)
        QVERIFY(piece->property("text").toString().size() <= 2000);

    // The list reaches the text's end: taken to its end as a user would (again
    // while the list still measures the rows above it), its last piece ends
    // at the list's bottom.
    const QQuickItem *last
        = *std::max_element(pieces.begin(), pieces.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    const auto bottomOfLast = [&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        return last->mapToItem(list, QPointF(0, last->height())).y();
    };
    QTRY_VERIFY2(bottomOfLast() > 0 && bottomOfLast() <= list->height(),
        qPrintable(QStringLiteral("%1 in %2").arg(bottomOfLast()).arg(list->height())));
    if (auto *model = f.model<MessagesModel>())
        model->stopPolling();
}

// An answer citing 500 passages: its chips are not all made in the turn
// that shows the answer, and in the end every one is there, in the order
// the service gave them.
void ViewsTest::manySourcesComeAFewAtATurn()
{
    ScreenFixture f;
    constexpr int count = 500;
    QJsonArray citations;
    for (int i = 0; i < count; ++i)
        citations.append(citationJson(QStringLiteral("rec-%1").arg(i), i));
    QVERIFY(f.openOneExchange(QStringLiteral("All of it."), citations));
    QQuickItem *list = f.item("exchangeList");
    QVERIFY(list);
    // Counted in the frame that first shows the exchange, right after the
    // list made it, before any later turn.
    qsizetype first = -1;
    QObject::connect(
        &f.view, &QQuickWindow::beforeSynchronizing, list,
        [&] {
            if (first < 0 && !itemsInTree(list, QLatin1String("answerText")).isEmpty())
                first = itemsInTree(list, QLatin1String("chipTime")).size();
        },
        Qt::DirectConnection);
    QTRY_VERIFY(first >= 0);
    QVERIFY2(first < count, qPrintable(QStringLiteral("%1 chips made at once").arg(first)));
    QTRY_COMPARE_WITH_TIMEOUT(itemsInTree(list, QLatin1String("chipTime")).size(), count, within(20000));
    const QList<QQuickItem *> times = itemsInTree(list, QLatin1String("chipTime"));
    QStringList shown;
    for (const QQuickItem *time : times)
        shown.append(time->property("text").toString());
    QCOMPARE(shown.first(), QStringLiteral("0:00"));
    QCOMPARE(shown.last(), QStringLiteral("8:19"));
}

// Six thousand conversations: the list makes the rows on view and one menu
// for them all, which acts on the row it was opened from.
void ViewsTest::manyConversationsMakeOnlyTheRowsOnView()
{
    ScreenFixture f;
    constexpr int count = 6000;
    QJsonArray threads;
    for (int i = 0; i < count; ++i)
        threads.append(askThreadJson(
            QStringLiteral("t%1").arg(i), QStringLiteral("Conversation %1").arg(i), "2026-01-02T00:00:00Z"));
    f.session.fake.answer("GET", "/memory/threads", Reply::json(200, threads));
    f.session.fake.answer("DELETE", "/memory/threads/:id", Reply::empty(204));
    QVERIFY(f.show(QStringLiteral("AskMemoryView.qml"), {{"mainWindow", QVariant::fromValue(&f.mainWindow)}}));
    QQuickItem *list = f.item("threadList");
    QTRY_COMPARE(list->property("count").toInt(), count);
    QTRY_VERIFY(!rowsOnScreen(list).isEmpty());
    const auto rowsMade = [&] {
        const QList<QQuickItem *> rows = list->property("contentItem").value<QQuickItem *>()->childItems();
        return std::count_if(rows.cbegin(), rows.cend(), [](const QQuickItem *row) { return !idOf(row).isEmpty(); });
    };
    QVERIFY2(rowsMade() < 100, qPrintable(QStringLiteral("%1 rows made").arg(rowsMade())));
    // Menus are no items: looked for as the objects of the window's items.
    QSet<QObject *> menus;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        for (QObject *o : item->findChildren<QObject *>()) {
            if (o->inherits("QQuickMenu"))
                menus.insert(o);
        }
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(f.view.rootObject());
    QCOMPARE(menus.size(), 1);

    // The keyboard's third row opens the menu, and its Delete deletes that row's conversation.
    list->forceActiveFocus();
    QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_Down);
    QTRY_COMPARE(list->property("currentIndex").toInt(), 2);
    QTest::keyClick(&f.view, Qt::Key_Menu);
    QObject *menu = f.view.rootObject()->findChild<QObject *>(QStringLiteral("threadMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_Return);
    QTRY_COMPARE(f.session.fake.lastRequest().apiPath(), QByteArray("/memory/threads/t2"));
    QCOMPARE(f.session.fake.lastRequest().method, QByteArray("DELETE"));
}

void ViewsTest::longListsAnswerTheEdgeKeys_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("choosesRows");
    QTest::newRow("ask: conversations") << "AskMemoryView.qml"
                                        << "threadList" << 1000 << true;
    QTest::newRow("ask: a conversation of 1,000 exchanges") << "AskMemoryView.qml"
                                                            << "exchangeList" << 1000 << false;
    QTest::newRow("messages: threads") << "MessagesView.qml"
                                       << "threadList" << 1000 << true;
    QTest::newRow("messages: a conversation of 4,900 messages") << "MessagesView.qml"
                                                                << "messageList" << 4900 << false;
}

// Home, End, Page Up and Page Down reach where they say in each long list of
// the two screens, from the keyboard's stop on the list.
void ViewsTest::longListsAnswerTheEdgeKeys()
{
    QFETCH(QString, screen);
    QFETCH(QString, listName);
    QFETCH(int, count);
    QFETCH(bool, choosesRows);
    ScreenFixture f;
    const bool ask = screen.startsWith(u"Ask");
    const bool conversation = !choosesRows;
    QJsonArray threads;
    for (int i = 0; i < (conversation ? 1 : count); ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        threads.append(ask ? askThreadJson(id, QStringLiteral("Thread %1").arg(i), "2026-01-02T00:00:00Z")
                           : dmThreadJson(id, {"u1", "u2"}, {{"u2", QStringLiteral("Person %1").arg(i)}}));
    }
    f.session.fake.answer("GET", ask ? "/memory/threads" : "/dms", Reply::json(200, threads));
    if (conversation) {
        QJsonArray messages;
        for (int i = 0; i < count; ++i) {
            // Rows of unequal heights: every seventh runs over several lines.
            const QString body = QStringLiteral("Line %1").arg(i).repeated(i % 7 ? 1 : 40);
            if (ask) {
                messages.append(
                    askMessageJson(QStringLiteral("q%1").arg(i), "user", QStringLiteral("Question %1").arg(i)));
                messages.append(askMessageJson(QStringLiteral("a%1").arg(i), "assistant", body, true));
            } else {
                messages.append(dmMessageJson(QStringLiteral("m%1").arg(i), "t0", i % 3 ? "u2" : "u1", body));
            }
        }
        if (ask) {
            f.session.fake.answer("GET", "/memory/threads/t0",
                Reply::json(200,
                    QJsonObject {{"id", "t0"}, {"title", "Everything"}, {"created_at", "2026-01-01T00:00:00Z"},
                        {"updated_at", "2026-01-02T00:00:00Z"}, {"messages", messages}}));
        } else {
            f.session.fake.answer("GET", "/dms/t0/messages", Reply::json(200, messages));
        }
    }
    QVERIFY(f.show(screen, ask ? QVariantMap {{"mainWindow", QVariant::fromValue(&f.mainWindow)}} : QVariantMap {}));
    if (conversation) {
        if (ask) {
            QTRY_COMPARE(f.model<AskMemoryModel>()->threads().size(), 1);
            f.model<AskMemoryModel>()->openThreadLater(QStringLiteral("t0"));
        } else {
            QTRY_COMPARE(f.model<MessagesModel>()->threads().size(), 1);
            f.model<MessagesModel>()->selectThreadLater(QStringLiteral("t0"));
        }
    }
    QQuickItem *list = f.item(qPrintable(listName));
    QVERIFY(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), count, within(10000));
    // The keyboard reaches the list by Tab.
    QTRY_VERIFY(list->property("activeFocusOnTab").toBool());
    QCOMPARE(list->property("count").toInt(), count);
    list->forceActiveFocus();
    QTRY_VERIFY(list->hasActiveFocus());

    const auto row = [&](int index) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    };
    const auto num = [&](const char *name) { return list->property(name).toReal(); };
    const auto atTop = [&] {
        QQuickItem *first = row(0);
        return first && first->isVisible() && qAbs(num("contentY") - (num("originY") - num("topMargin"))) < 1;
    };
    // The last row whole on view at the list's foot.
    const auto atEnd = [&] {
        QQuickItem *last = row(count - 1);
        if (!last || !last->isVisible())
            return false;
        const qreal bottom = last->mapToItem(list, QPointF(0, last->height())).y();
        return bottom <= list->height() + 0.5 && bottom >= list->height() - num("bottomMargin") - 0.5;
    };
    const auto current = [&] { return list->property("currentIndex").toInt(); };
    const auto currentOnView = [&] {
        auto *item = list->property("currentItem").value<QQuickItem *>();
        if (!item)
            return false;
        const qreal top = item->mapToItem(list, QPointF()).y();
        return top >= -0.5 && top + item->height() <= list->height() + 0.5;
    };
    const int settle = within(10000);
    const auto where = [&] {
        return QStringLiteral("contentY %1, top %2, first row %3")
            .arg(num("contentY"))
            .arg(num("originY") - num("topMargin"))
            .arg(row(0) ? row(0)->mapToItem(list, QPointF()).y() : -1);
    };

    QTest::keyClick(&f.view, Qt::Key_End);
    QTRY_VERIFY_WITH_TIMEOUT(atEnd(), settle);
    if (choosesRows)
        QCOMPARE(current(), count - 1);

    QTest::keyClick(&f.view, Qt::Key_Home);
    QTRY_VERIFY2_WITH_TIMEOUT(atTop(), qPrintable(where()), settle);
    if (choosesRows)
        QCOMPARE(current(), 0);

    const qreal top = num("contentY");
    QTest::keyClick(&f.view, Qt::Key_PageDown);
    if (choosesRows) {
        // The current row moves by the rows that fit on view, less one, and stays on view.
        QTRY_VERIFY(current() > 3);
        QTRY_VERIFY(currentOnView());
        QVERIFY(current() < 30);
        const int down = current();
        QTest::keyClick(&f.view, Qt::Key_PageDown);
        QTRY_COMPARE(current(), 2 * down);
        QTRY_VERIFY(currentOnView());
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QTRY_COMPARE(current(), down);
        QTRY_VERIFY(currentOnView());
    } else {
        // A page, less a little of the last one, further down.
        QTRY_VERIFY(num("contentY") > top + list->height() * 0.8);
        QVERIFY(num("contentY") < top + list->height());
        QTest::keyClick(&f.view, Qt::Key_PageDown);
        QTRY_VERIFY(num("contentY") > top + list->height() * 1.7);
        // Back a page at a time: the rows' heights, known only as they are
        // made, may leave a little of the top to go after two.
        const qreal down = num("contentY");
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QTRY_VERIFY(num("contentY") <= down - list->height() * 0.8);
        QVERIFY(num("contentY") >= down - list->height());
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QTRY_VERIFY2(atTop() || num("contentY") - (num("originY") - num("topMargin")) < list->height() * 0.2,
            qPrintable(where()));
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QTRY_VERIFY2_WITH_TIMEOUT(atTop(), qPrintable(where()), settle);
        return;
    }
    QTest::keyClick(&f.view, Qt::Key_PageUp);
    QTRY_VERIFY2_WITH_TIMEOUT(atTop(), qPrintable(where()), settle);
    QCOMPARE(current(), 0);
}

// Text from the service as long as an answer may be: the error line and the
// names read to a screen reader are cut before they are laid out.
void ViewsTest::serviceTextIsCutBeforeLayout()
{
    const QString huge = QStringLiteral("Long ").repeated(13000);
    const auto accessibleName = [](QQuickItem *item) {
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(item);
        return access ? access->text(QAccessible::Name) : QString();
    };
    const auto isCut = [&](const QString &text) { return text.startsWith(u"Long Long") && text.size() <= 600; };
    {
        ScreenFixture f;
        QJsonObject citation = citationJson("rec-7", 65);
        citation.insert(u"recording_title"_qs, huge);
        QVERIFY(f.openOneExchange(QStringLiteral("An answer."), QJsonArray {citation}));
        QTRY_VERIFY(!rowsOnScreen(f.item("threadList")).isEmpty());
        f.session.fake.answer(
            "GET", "/memory/threads", Reply::json(200, QJsonArray {askThreadJson("t1", huge, "2026-01-02T00:00:00Z")}));
        f.model<AskMemoryModel>()->startLater();
        QList<QQuickItem *> rows;
        QTRY_VERIFY(!(rows = visibleItems(f.item("threadList"), "QQuickRectangle")).isEmpty()
            && std::any_of(rows.cbegin(), rows.cend(), [&](QQuickItem *r) { return !idOf(r).isEmpty(); }));
        QTRY_VERIFY(std::any_of(rows.cbegin(), rows.cend(),
            [&](QQuickItem *r) { return !idOf(r).isEmpty() && accessibleName(r).startsWith(u"Long Long"); }));
        for (QQuickItem *r : rows) {
            if (!idOf(r).isEmpty())
                QVERIFY2(isCut(accessibleName(r)), qPrintable(QString::number(accessibleName(r).size())));
        }
        // A field with no label of its own is named by its placeholder.
        QCOMPARE(accessibleName(f.item("questionField")), QStringLiteral("Ask your memory…"));
        QList<QQuickItem *> chips;
        QTRY_VERIFY(!(chips = visibleItems(f.view.rootObject(), "CitationChip")).isEmpty());
        QVERIFY2(
            isCut(accessibleName(chips.first())), qPrintable(QString::number(accessibleName(chips.first()).size())));

        // The answer to a question fails with the longest sentence the service may send.
        f.session.fake.answer("POST", "/memory/threads/t1/messages", Reply::error(503, huge));
        auto *model = f.model<AskMemoryModel>();
        model->setQuestion(QStringLiteral("And then?"));
        model->askLater();
        QTRY_VERIFY(!model->error().isEmpty());
        QVERIFY(model->error().size() > 1000);
        QTRY_VERIFY(f.item("errorText")->isVisible());
        QVERIFY2(isCut(f.item("errorText")->property("text").toString()),
            qPrintable(QString::number(f.item("errorText")->property("text").toString().size())));
    }
    {
        ScreenFixture f;
        f.session.fake.answer(
            "GET", "/dms", Reply::json(200, QJsonArray {dmThreadJson("t1", {"u1", "u2"}, {{"u2", huge}})}));
        QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
        QList<QQuickItem *> rows;
        QTRY_VERIFY(!(rows = visibleItems(f.item("threadList"), "QQuickRectangle")).isEmpty()
            && std::any_of(rows.cbegin(), rows.cend(), [&](QQuickItem *r) { return !idOf(r).isEmpty(); }));
        for (QQuickItem *r : rows) {
            if (!idOf(r).isEmpty())
                QVERIFY2(isCut(accessibleName(r)), qPrintable(QString::number(accessibleName(r).size())));
        }
    }
}

QTEST_MAIN(ViewsTest)
// A long conversation read in the middle: the answer to a new question joins
// at the top without rebuilding or moving the exchanges being read.
void ViewsTest::askAnswerKeepsTheRowsInView()
{
    ScreenFixture f;
    QJsonArray messages;
    for (int i = 0; i < 300; ++i) {
        messages.append(askMessageJson(QStringLiteral("q%1").arg(i), "user", QStringLiteral("Question %1?").arg(i)));
        messages.append(askMessageJson(QStringLiteral("a%1").arg(i), "assistant", QStringLiteral("Answer %1.").arg(i),
            true, QJsonArray {citationJson("rec-7", 60.0 * i)}));
    }
    f.session.fake.answer("GET", "/memory/threads",
        Reply::json(200, QJsonArray {askThreadJson("t1", "Everything", "2026-01-02T00:00:00Z")}));
    f.session.fake.answer("GET", "/memory/threads/t1",
        Reply::json(200,
            QJsonObject {{"id", "t1"}, {"title", "Everything"}, {"created_at", "2026-01-01T00:00:00Z"},
                {"updated_at", "2026-01-02T00:00:00Z"}, {"messages", messages}}));
    f.session.fake.answer("POST", "/memory/threads/t1/messages",
        Reply::json(200,
            QJsonObject {{"user_message", askMessageJson("q-new", "user", "One more?")},
                {"assistant_message", askMessageJson("a-new", "assistant", "Yes.", true)},
                {"thread", askThreadJson("t1", "Everything", "2026-01-03T00:00:00Z")}}));
    QVERIFY(f.show(QStringLiteral("AskMemoryView.qml"), {{"mainWindow", QVariant::fromValue(&f.mainWindow)}}));
    auto *model = f.model<AskMemoryModel>();
    QTRY_COMPARE(model->threads().size(), 1);
    model->openThreadLater(QStringLiteral("t1"));
    QQuickItem *list = f.item("exchangeList");
    QVERIFY(list);
    QTRY_COMPARE(list->property("count").toInt(), 300);
    // Only the exchanges on screen exist.
    QTRY_VERIFY(!visibleItems(list, nullptr, QStringLiteral("questionText")).isEmpty());
    QVERIFY(list->findChildren<QQuickItem *>(QStringLiteral("questionText")).size() < 30);

    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 150), Q_ARG(int, 0 /* Beginning */));
    QTest::qWait(50);
    const auto before = shownByText(list, QStringLiteral("questionText"));
    QVERIFY(!before.isEmpty());
    QSignalSpy resets(model->exchanges(), &QAbstractItemModel::modelReset);
    model->setQuestion(QStringLiteral("One more?"));
    model->askLater();
    QTRY_COMPARE(list->property("count").toInt(), 301);
    QTest::qWait(50);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(shownByText(list, QStringLiteral("questionText")), before);
}

// A poll that brings one edited message changes that row alone: the other
// bubbles and the scroll position stay.
void ViewsTest::messagePollChangesOneRowInPlace()
{
    ScreenFixture f;
    f.session.fake.answer("GET", "/dms",
        Reply::json(200, QJsonArray {dmThreadJson("t1", {"u1", "u2"}, {{"u1", "Ada"}, {"u2", "Grace Hopper"}})}));
    QJsonArray messages;
    for (int i = 0; i < 2000; ++i)
        messages.append(dmMessageJson(
            QStringLiteral("m%1").arg(i), "t1", i % 3 ? "u2" : "u1", QStringLiteral("Message %1").arg(i)));
    f.session.fake.answer("GET", "/dms/t1/messages", Reply::json(200, messages));
    QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
    auto *model = f.model<MessagesModel>();
    model->setPollInterval(std::chrono::milliseconds(50));
    QTRY_COMPARE(model->threads().size(), 1);
    model->selectThreadLater(QStringLiteral("t1"));
    QQuickItem *list = f.item("messageList");
    QTRY_COMPARE(list->property("count").toInt(), 2000);
    QTest::qWait(100);
    QVERIFY(list->findChildren<QQuickItem *>(QStringLiteral("bubble")).size() < 60);
    // The conversation opens at its end; the user turns the wheel back to
    // read the middle of it (put at row 1000 exactly). Only a view the user
    // moved stays off the end while its last rows are still being laid out.
    QTRY_VERIFY(shownByText(list, QStringLiteral("bodyText")).contains(QStringLiteral("Message 1999")));
    const QPoint over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
    QVERIFY(QTest::qWaitFor(
        [&] {
            turnWheel(&f.view, over, 1);
            QTest::qWait(20);
            return !shownByText(list, QStringLiteral("bodyText")).contains(QStringLiteral("Message 1999"));
        },
        within(5000)));
    QTRY_VERIFY(!list->property("moving").toBool());
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1000), Q_ARG(int, 0 /* Beginning */));
    QTRY_VERIFY(shownByText(list, QStringLiteral("bodyText")).contains(QStringLiteral("Message 1001")));
    QTest::qWait(50);
    const auto before = shownByText(list, QStringLiteral("bodyText"));
    const qreal contentY = list->property("contentY").toReal();

    QSignalSpy resets(model->messageRows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(model->messageRows(), &QAbstractItemModel::dataChanged);
    messages[1001] = dmMessageJson("m1001", "t1", "u2", "Message 1001, edited");
    f.session.fake.answer("GET", "/dms/t1/messages", Reply::json(200, messages));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, within(5000));
    QTest::qWait(50);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(list->property("contentY").toReal(), contentY);
    // The row's text follows its change on the next pass of the bindings.
    QTRY_VERIFY_WITH_TIMEOUT(
        shownByText(list, QStringLiteral("bodyText")).contains(QStringLiteral("Message 1001, edited")), within(5000));
    auto after = shownByText(list, QStringLiteral("bodyText"));
    QCOMPARE(
        after.take(QStringLiteral("Message 1001, edited")).first, before.value(QStringLiteral("Message 1001")).first);
    auto expected = before;
    expected.remove(QStringLiteral("Message 1001"));
    QCOMPARE(after, expected);
}

// A long conversation left open is polled for as long as the user reads it:
// an answer that has not changed changes no row, makes no item and leaves
// the memory where it was.
void ViewsTest::openConversationPollsInFlatMemory()
{
    constexpr int count = 5000;
    const quint64 endedBefore = HttpTransfer::exchangesEnded();
    ScreenFixture f;
    f.session.fake.answer("GET", "/dms",
        Reply::json(200, QJsonArray {dmThreadJson("t1", {"u1", "u2"}, {{"u1", "Ada"}, {"u2", "Grace Hopper"}})}));
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(dmMessageJson(QStringLiteral("m%1").arg(i), "t1", i % 3 ? "u2" : "u1",
            QStringLiteral("Message %1 about the launch plan, its budget and the questions still open.").arg(i)));
    f.session.fake.answer("GET", "/dms/t1/messages", Reply::json(200, messages));
    QVERIFY(f.show(QStringLiteral("MessagesView.qml")));
    auto *model = f.model<MessagesModel>();
    model->setPollInterval(std::chrono::milliseconds(5));
    QTRY_COMPARE(model->threads().size(), 1);
    model->selectThreadLater(QStringLiteral("t1"));
    QQuickItem *list = f.item("messageList");
    QTRY_COMPARE(list->property("count").toInt(), count);
    const auto fetches = [&] {
        const QList<Request> requests = f.session.fake.requests();
        return int(std::count_if(
            requests.cbegin(), requests.cend(), [](const Request &r) { return r.apiPath() == "/dms/t1/messages"; }));
    };
    const auto pollsAfter = [&](int polls) {
        const int target = fetches() + polls;
        return QTest::qWaitFor([&] { return fetches() >= target; }, within(polls * 2000));
    };
    QVERIFY(pollsAfter(10)); // the heap and the list settle into their working size

    QSignalSpy changes(model->messageRows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(model->messageRows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(model->messageRows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(model->messageRows(), &QAbstractItemModel::rowsMoved);
    QSignalSpy resets(model->messageRows(), &QAbstractItemModel::modelReset);
    QSignalSpy messagesChanged(model, &MessagesModel::messagesChanged);
    const qsizetype objects = f.view.rootObject()->findChildren<QObject *>().size();
    const qsizetype bubbles = itemsInTree(list, QLatin1String("bubble")).size();
    const qint64 before = heapBetweenPolls(*model, f.session.fake, endedBefore);
    QVERIFY(before > 0);
#ifdef QUILLET_SANITIZED
    QVERIFY(pollsAfter(20)); // memory is not judged there: the polls only have to go on working
#else
    QVERIFY(pollsAfter(100));
#endif
    QVERIFY(pollsAfter(1));
    QCOMPARE(model->messagesLoadError(), QString());
    QCOMPARE(list->property("count").toInt(), count);
    QCOMPARE(changes.size() + inserts.size() + removals.size() + moves.size() + resets.size(), 0);
    QCOMPARE(messagesChanged.size(), 0);
    QCOMPARE(f.view.rootObject()->findChildren<QObject *>().size(), objects);
    QCOMPARE(itemsInTree(list, QLatin1String("bubble")).size(), bubbles);
#ifndef QUILLET_SANITIZED
    // (The sanitizer's allocator is not the one read here.)
    const qint64 grown = heapBetweenPolls(*model, f.session.fake, endedBefore) - before;
    QVERIFY2(grown < 2 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown / 1024)));
#endif
    model->stopPolling();
}

void ViewsTest::threadListsKeepTheirPlace_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("change");
    QTest::newRow("ask: the list loaded again, a title changed") << "AskMemoryView.qml"
                                                                 << "reload";
    QTest::newRow("ask: an answer moves its conversation to the top") << "AskMemoryView.qml"
                                                                      << "answer";
    QTest::newRow("messages: the list loaded again, a last message changed") << "MessagesView.qml"
                                                                             << "reload";
}

// A thread list read in the middle, with the keyboard on one of its rows:
// the list loaded again, or re-sorted by an answer, changes the rows that
// changed and moves the one that moved; the rows on view stay where they
// are drawn and the keyboard stays on its row.
void ViewsTest::threadListsKeepTheirPlace()
{
    QFETCH(QString, screen);
    QFETCH(QString, change);
    ScreenFixture f;
    const bool ask = screen.startsWith(u"Ask");
    const auto threads = [&](int edited) {
        QJsonArray list;
        for (int i = 0; i < 300; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            const QString title = QStringLiteral("Thread %1").arg(i) + (i == edited ? u" (edited)"_qs : QString());
            if (ask) {
                list.append(askThreadJson(
                    id, title, QDateTime(QDate(2026, 1, 1), QTime(), Qt::UTC).addSecs(-60 * i).toString(Qt::ISODate)));
            } else {
                QJsonObject thread = dmThreadJson(id, {"u1", "u2"}, {{"u2", QStringLiteral("Person %1").arg(i)}});
                thread.insert(u"last_message"_qs, dmMessageJson(u"m"_qs + id, id, "u2", title));
                list.append(thread);
            }
        }
        return list;
    };
    f.session.fake.answer("GET", ask ? "/memory/threads" : "/dms", Reply::json(200, threads(-1)));
    QVERIFY(f.show(screen, ask ? QVariantMap {{"mainWindow", QVariant::fromValue(&f.mainWindow)}} : QVariantMap {}));
    QQuickItem *list = f.item("threadList");
    QTRY_COMPARE(list->property("count").toInt(), 300);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 150), Q_ARG(int, 0 /* Beginning */));
    list->setProperty("currentIndex", 155);
    list->forceActiveFocus();
    QTest::qWait(50);
    const auto before = rowsOnScreen(list);
    QVERIFY(before.contains(u"t155"_qs));
    QCOMPARE(idOf(list->property("currentItem").value<QQuickItem *>()), u"t155"_qs);
    auto *rows = ask ? f.model<AskMemoryModel>()->threadRows() : f.model<MessagesModel>()->threadRows();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy moves(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);

    if (change == u"reload") {
        f.session.fake.answer("GET", ask ? "/memory/threads" : "/dms", Reply::json(200, threads(152)));
        if (ask)
            f.model<AskMemoryModel>()->startLater();
        else
            f.model<MessagesModel>()->loadLater();
        QTRY_COMPARE(changes.size(), 1);
    } else {
        // A question asked in a conversation far down the list brings it to the top.
        auto *model = f.model<AskMemoryModel>();
        f.session.fake.answer("GET", "/memory/threads/t290",
            Reply::json(200,
                QJsonObject {{"id", "t290"}, {"title", "Thread 290"}, {"created_at", "2026-01-01T00:00:00Z"},
                    {"updated_at", "2025-12-31T00:00:00Z"}, {"messages", QJsonArray {}}}));
        f.session.fake.answer("POST", "/memory/threads/t290/messages",
            Reply::json(200,
                QJsonObject {{"user_message", askMessageJson("q", "user", "Now?")},
                    {"assistant_message", askMessageJson("a", "assistant", "Yes.", true)},
                    {"thread", askThreadJson("t290", "Thread 290", "2026-02-01T00:00:00Z")}}));
        model->openThreadLater(u"t290"_qs);
        QTRY_COMPARE(model->selectedThreadId(), u"t290"_qs);
        QTRY_VERIFY(!model->loading());
        model->setQuestion(u"Now?"_qs);
        model->askLater();
        QTRY_COMPARE(moves.size(), 1);
        QCOMPARE(model->threads().constFirst().id, u"t290"_qs);
    }
    QTest::qWait(50);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(idOf(list->property("currentItem").value<QQuickItem *>()), u"t155"_qs);
    QVERIFY(list->hasActiveFocus());
    QCOMPARE(rowsOnScreen(list), before);
}

void ViewsTest::screensLeaveAndComeBackWithTheirWindow_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("ask") << "AskMemoryView.qml";
    QTest::newRow("messages") << "MessagesView.qml";
}

// The window closed, a screen is gone from view: the open conversation is no
// longer fetched. Shown again, the screen starts again: its list is loaded
// again and the open conversation stays. An Ask conversation is not fetched
// again until picked; a direct conversation is fetched and followed again, so
// replies written meanwhile show, and a click on its row fetches it too.
void ViewsTest::screensLeaveAndComeBackWithTheirWindow()
{
    QFETCH(QString, screen);
    ScreenFixture f;
    const bool ask = screen.startsWith(u"Ask");
    const QString listPath = ask ? u"/memory/threads"_qs : u"/dms"_qs;
    f.session.fake.answer("GET", "/memory/threads",
        Reply::json(200, QJsonArray {askThreadJson("t1", "Commitments", "2026-01-02T00:00:00Z")}));
    f.session.fake.answer("GET", "/memory/threads/t1", Reply::json(200, threadDetail()));
    f.session.fake.answer("GET", "/dms", Reply::json(200, QJsonArray {dmThreadJson("t1", {"u1", "u2"}, {})}));
    f.session.fake.answer(
        "GET", "/dms/t1/messages", Reply::json(200, QJsonArray {dmMessageJson("m1", "t1", "u2", "Hello")}));
    QVERIFY(f.show(screen, ask ? QVariantMap {{"mainWindow", QVariant::fromValue(&f.mainWindow)}} : QVariantMap {}));
    QTRY_COMPARE(f.item("threadList")->property("count").toInt(), 1);
    const QString conversation = ask ? u"/memory/threads/t1"_qs : u"/dms/t1/messages"_qs;
    if (ask) {
        f.model<AskMemoryModel>()->openThreadLater(u"t1"_qs);
    } else {
        f.model<MessagesModel>()->setPollInterval(std::chrono::milliseconds(20));
        f.model<MessagesModel>()->selectThreadLater(u"t1"_qs);
    }
    const auto count = [&](const QString &path) {
        qsizetype n = 0;
        for (const Request &r : f.session.fake.requests())
            n += r.method == "GET" && QString::fromLatin1(r.apiPath()) == path;
        return n;
    };
    QTRY_VERIFY(count(conversation) >= (ask ? 1 : 2));
    QCOMPARE(count(listPath), 1);

    f.view.close();
    if (!ask)
        QTRY_VERIFY(!f.model<MessagesModel>()->polling());
    // A fetch already on its way may finish; then nothing is under way.
    const auto settled = [] { return HttpTransfer::exchangesBegun() == HttpTransfer::exchangesEnded(); };
    QTRY_VERIFY(settled());
    f.session.fake.clearRequests();

    if (!ask) {
        f.session.fake.answer("GET", "/dms/t1/messages",
            Reply::json(200,
                QJsonArray {
                    dmMessageJson("m1", "t1", "u2", "Hello"), dmMessageJson("m2", "t1", "u2", "Still there?")}));
    }
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QTRY_COMPARE(count(listPath), 1);
    if (ask) {
        QTRY_VERIFY(settled());
        QCOMPARE(f.session.fake.requestCount(), 1);
        QCOMPARE(f.model<AskMemoryModel>()->selectedThreadId(), u"t1"_qs);
        QCOMPARE(f.model<AskMemoryModel>()->history().size(), 2);
        return;
    }
    auto *model = f.model<MessagesModel>();
    QCOMPARE(model->selectedThreadId(), u"t1"_qs);
    QTRY_COMPARE(model->messages().size(), 2);
    QTRY_VERIFY(model->polling());
    QTRY_VERIFY(count(conversation) >= 2);

    // A click on the open conversation's row is no new choice: it is not
    // fetched again, nor followed again once the screen stopped following it.
    model->stopPolling();
    QSignalSpy chosen(model, &MessagesModel::selectedThreadChanged);
    const auto fetches = [&] {
        int n = 0;
        for (const Request &r : f.session.fake.requests())
            n += r.apiPath() == "/dms/t1/messages";
        return n;
    };
    // No exchange under way. Counted where requests begin as well: on a
    // busy machine the fake may read the one the stop ended only later.
    QTRY_VERIFY(settled());
    const quint64 begun = HttpTransfer::exchangesBegun();
    const int fetched = fetches();
    QQuickItem *row = nullptr;
    for (QQuickItem *item : f.item("threadList")->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (idOf(item) == u"t1"_qs)
            row = item;
    }
    QVERIFY(row);
    QTest::mouseClick(
        &f.view, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QCOMPARE(model->selectedThreadId(), u"t1"_qs);
    QVERIFY(!model->polling());
    QCOMPARE(chosen.size(), 0);
    // A fetch by hand after it: the only one since.
    QCoro::waitFor(model->loadMessages());
    QTRY_VERIFY(settled());
    QCOMPARE(HttpTransfer::exchangesBegun(), begun + 1);
    QVERIFY(fetches() > fetched);
    QVERIFY(!model->polling());
}

#include "tst_views.moc"
