// Every screen that lists what the service sends, in a window over the fake
// service: a list that fails to load says so where the screen tells its
// failures, and keeps the rows it had where the screen keeps them; names
// written as an attacker would write them show as typed, fetch nothing and do
// not stall the window.
#include "../ask/AskTestSupport.h"
#include "../settings/SettingsTestSupport.h"
#include "../team/TeamTestSupport.h"

#include "ask/AskMemoryModel.h"
#include "capture/AudioCaptureTarget.h"
#include "platform/FakeProcessTable.h"
#include "settings/IntegrationsModel.h"
#include "ask/MessagesModel.h"
#include "detail/RecordingDetailPage.h"
#include "core/Preferences.h"
#include "design/SingletonInstance.h"
#include "capture/SystemAudioToggleModel.h"
#include "team/TeamModel.h"
#include "team/TemplatesModel.h"
#include "team/UpcomingMeetingsModel.h"
#include "settings/VocabularyModel.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>
#include "ItemTree.h"
#include "TestTime.h"

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;

namespace {

struct Screen;

// One screen hosted over the fake service with every list it can ask for served.
struct Host : SettingsFixture
{
    QQuickView view;

    Host()
    {
        signInThroughRestore();
        SingletonInstance<AppState>::install(state.get());
        SingletonInstance<SettingsServices>::install(services.get());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Tall enough that every card of the settings screen is on view.
        view.resize(1000, 2600);
    }
    ~Host()
    {
        SingletonInstance<AppState>::install(nullptr);
        SingletonInstance<SettingsServices>::install(nullptr);
    }

    bool show(const Screen &screen);

    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        // A recording page's cards are rows of its list: in its visual tree.
        return itemNamed(view.rootObject(), QLatin1String(name.toLatin1()));
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->height() > 0;
    }
    void click(QQuickItem *target)
    {
        QTest::mouseClick(&view, Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
};

/// Loads a screen's list again through its model's invokable of that name.
std::function<void(QObject *)> calling(const char *method)
{
    return [method](QObject *model) { QVERIFY(QMetaObject::invokeMethod(model, method)); };
}

// A screen of the table: what it asks for, how its answer lists names, where
// its model sits and how its rows and failure show.
struct Screen
{
    QString qml; // below qrc:/Quillet/
    QString path; // the list request under test
    std::function<QJsonValue(const QStringList &names)> answer;
    const char *modelProperty; // root property holding the model
    std::function<void(QObject *model)> reload; // loads the list again
    // Object name of the item that tells a failed load: its own text, or its
    // "loadErrorText" with a "loadRetry" beside it; none when a failure shows nothing.
    QString failureBlock;
    // Object name of the empty state: a failure told in `failureBlock` hides
    // it, one told by nothing shows it; none when the screen has none.
    QString emptyState;
    std::function<int(QObject *model)> rows;
    // Answers the screen needs before the one under test, given before it is shown.
    std::function<void(FakeService &)> serve = [](FakeService &) {};
    // Steps after the screen is shown and before the list under test loads.
    std::function<void(Host &)> open = [](Host &) {};
    // A list of as many items as names, where `answer` holds a fixed number.
    std::function<QJsonValue(const QStringList &names)> many = nullptr;
    // Where a failed first load is told, when not in `failureBlock`.
    QString failureBlockFromEmpty = {};
    // Whether the rows shown stay when a load of them fails.
    bool keepsRows = true;
    // Where a failed load is kept untold while rows stay on screen: the screen
    // then shows the rows alone. None when the failure is told over them.
    std::function<QString(QObject *model)> untoldOverRows = nullptr;

    [[nodiscard]] QString failureShown(bool hadRows) const
    {
        return hadRows || failureBlockFromEmpty.isEmpty() ? failureBlock : failureBlockFromEmpty;
    }
};

QJsonArray each(const QStringList &names, const std::function<QJsonObject(int, const QString &)> &row)
{
    QJsonArray out;
    for (int i = 0; i < names.size(); ++i)
        out.append(row(i, names.at(i)));
    return out;
}

QJsonObject commentJson(int i, const QString &name)
{
    return {{"id", QStringLiteral("c%1").arg(i)}, {"recording_id", "r1"}, {"user_id", "u2"}, {"author_name", name},
        {"body", name}, {"created_at", "2026-03-04T15:05:00Z"}};
}

template <typename Model> Model *as(QObject *model)
{
    return qobject_cast<Model *>(model);
}

const QList<Screen> &screens()
{
    static const QList<Screen> all {
        {u"ask/AskMemoryView.qml"_qs, u"/memory/threads"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    return askThreadJson(QStringLiteral("t%1").arg(i), name, QStringLiteral("2026-01-02T00:00:00Z"));
                });
            },
            "model", calling("startLater"), u"errorText"_qs, {},
            [](QObject *m) { return int(as<AskMemoryModel>(m)->threads().size()); }},
        {u"ask/AskMemoryView.qml"_qs, u"/memory/threads/t0"_qs,
            [](const QStringList &names) {
                QJsonArray messages;
                for (int i = int(names.size()) - 1; i >= 0; --i) {
                    messages.append(askMessageJson(QStringLiteral("q%1").arg(i), "user", names.at(i)));
                    messages.append(askMessageJson(QStringLiteral("a%1").arg(i), "assistant", names.at(i), true,
                        QJsonArray {citationJson("r1", 3, names.at(i))}));
                }
                QJsonObject thread = askThreadJson("t0", names.first(), "2026-01-02T00:00:00Z");
                thread.insert(QStringLiteral("messages"), messages);
                return thread;
            },
            "model", [](QObject *m) { as<AskMemoryModel>(m)->openThreadLater(u"t0"_qs); }, u"errorText"_qs, {},
            [](QObject *m) { return int(as<AskMemoryModel>(m)->history().size()); },
            [](FakeService &fake) {
                fake.answer("GET", "/memory/threads",
                    Reply::json(200, QJsonArray {askThreadJson("t0", "Thread", "2026-01-02T00:00:00Z")}));
            },
            [](Host &h) {
                auto *model = as<AskMemoryModel>(h.view.rootObject()->property("model").value<QObject *>());
                QTRY_COMPARE(model->threads().size(), 1);
                model->openThreadLater(QStringLiteral("t0"));
            },
            nullptr, {}, false},
        {u"ask/MessagesView.qml"_qs, u"/dms"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    QJsonObject thread = dmThreadJson(QStringLiteral("t%1").arg(i), {"u1", "u2"}, {{"u2", name}});
                    thread.insert(QStringLiteral("last_message"),
                        dmMessageJson(QStringLiteral("l%1").arg(i), QStringLiteral("t%1").arg(i), "u2", name));
                    return thread;
                });
            },
            "model", calling("loadLater"), u"loadErrorState"_qs, u"emptyState"_qs,
            [](QObject *m) { return int(as<MessagesModel>(m)->threads().size()); }},
        {u"ask/MessagesView.qml"_qs, u"/dms/t0/messages"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    return dmMessageJson(QStringLiteral("m%1").arg(i), "t0", "u2", name);
                });
            },
            "model", calling("loadMessagesLater"), u"messagesLoadErrorState"_qs, {},
            [](QObject *m) { return int(as<MessagesModel>(m)->messages().size()); },
            [](FakeService &fake) {
                fake.answer("GET", "/dms", Reply::json(200, QJsonArray {dmThreadJson("t0", {"u1", "u2"}, {})}));
            },
            [](Host &h) {
                auto *model = as<MessagesModel>(h.view.rootObject()->property("model").value<QObject *>());
                QTRY_COMPARE(model->threads().size(), 1);
                model->selectThreadLater(QStringLiteral("t0"));
            }},
        {u"team/TeamView.qml"_qs, u"/orgs/o1"_qs,
            [](const QStringList &names) {
                QJsonObject detail = orgDetailJson("o1", "owner",
                    each(names,
                        [](int i, const QString &name) {
                            return memberJson(QStringLiteral("u%1").arg(i + 2), name, "member", name);
                        }),
                    {});
                detail.insert(QStringLiteral("name"), names.first());
                return detail;
            },
            "model", calling("startLater"), u"inviteError"_qs, {},
            [](QObject *m) {
                const auto &detail = as<TeamModel>(m)->detail();
                return detail ? int(detail->members.size()) : 0;
            },
            [](FakeService &fake) {
                fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Team", "owner")}));
            },
            [](Host &) {}, nullptr, u"createError"_qs},
        {u"team/TemplatesView.qml"_qs, u"/templates"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    return templateJson(QStringLiteral("tp%1").arg(i), name, {name});
                });
            },
            "model", calling("loadLater"), u"loadErrorCard"_qs, {},
            [](QObject *m) { return int(as<TemplatesModel>(m)->templates().size()); }, [](FakeService &) {},
            [](Host &) {}, nullptr, {}, true, [](QObject *m) { return as<TemplatesModel>(m)->loadErrorText(); }},
        // A failure hides the section: it has no failure block.
        {u"team/UpcomingMeetingsSection.qml"_qs, u"/calendar/upcoming"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    return meetingJson(QStringLiteral("m%1").arg(i), name, QStringLiteral("2099-01-01T10:00:00Z"));
                });
            },
            "model", calling("loadLater"), {}, {},
            [](QObject *m) { return int(as<UpcomingMeetingsModel>(m)->meetings().size()); }},
        {u"settings/SettingsView.qml"_qs, u"/settings/vocabulary"_qs,
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) { return wordJson(QString::number(i), name); });
            },
            "vocabulary", calling("loadLater"), u"vocabularyLoadError"_qs, u"vocabularyEmpty"_qs,
            [](QObject *m) { return int(as<VocabularyModel>(m)->words().size()); }},
        {u"settings/SettingsView.qml"_qs, u"/settings/integrations"_qs,
            [](const QStringList &names) {
                return QJsonArray {integrationJson("slack", {{"webhook_url", names.first()}}),
                    integrationJson("webhook", {{"url", names.last()}, {"secret", names.last()}})};
            },
            "integrations", calling("loadLater"), u"integrationsLoadError"_qs, {},
            [](QObject *m) { return int(as<IntegrationsModel>(m)->connectedKinds().size()); }, [](FakeService &) {},
            [](Host &) {},
            [](const QStringList &names) {
                return each(names, [](int i, const QString &name) {
                    static const char *const kinds[] {"slack", "notion", "webhook", "hubspot"};
                    return integrationJson(QString::fromLatin1(kinds[i % 4]), {{"url", name}});
                });
            }},
        // The comments as the recording page shows them, once it has its recording;
        // they are loaded again as the page comes back on screen. A failed load
        // reads as no comments.
        {u"detail/RecordingDetailView.qml"_qs, u"/recordings/r1/comments"_qs,
            [](const QStringList &names) { return each(names, commentJson); }, "page",
            [](QObject *m) {
                QVERIFY(m->setProperty("shown", false));
                QVERIFY(m->setProperty("shown", true));
            },
            {}, u"noComments"_qs, [](QObject *m) { return int(as<RecordingDetailPage>(m)->comments().size()); },
            [](FakeService &fake) {
                fake.answer("GET", "/recordings/r1",
                    Reply::json(200,
                        QJsonObject {{"id", "r1"}, {"title", "Weekly sync"}, {"use_case_type", "meeting"},
                            {"source_type", "upload"}, {"duration_seconds", 95.0}, {"status", "ready"},
                            {"transcript_status", "done"}, {"summary_status", "done"},
                            {"created_at", "2026-03-04T15:05:00Z"}, {"updated_at", "2026-03-04T15:05:00Z"}}));
            },
            [](Host &) {}},
    };
    return all;
}

const char *const screenNames[] = {"ask threads", "ask conversation", "message threads", "messages", "team",
    "templates", "upcoming meetings", "vocabulary", "integrations", "comments"};

QObject *modelOf(Host &h, const Screen &s)
{
    return h.view.rootObject()->property(s.modelProperty).value<QObject *>();
}

bool Host::show(const Screen &screen)
{
    // Every list any screen asks for, so that only the one under test fails.
    const QList<std::pair<QString, QJsonValue>> lists {{u"/memory/threads"_qs, QJsonArray {}},
        {u"/dms"_qs, QJsonArray {}}, {u"/templates"_qs, QJsonArray {}}, {u"/recordings"_qs, recordingPageJson({})},
        {u"/calendar/upcoming"_qs, QJsonArray {}}, {u"/settings/privacy"_qs, privacyJson("d90", true, true)},
        {u"/settings/vocabulary"_qs, QJsonArray {}}, {u"/settings/integrations"_qs, QJsonArray {}},
        {u"/calendar/status"_qs, calendarJson(false, false)}, {u"/recordings/r1/comments"_qs, QJsonArray {}},
        {u"/folders"_qs, QJsonArray {}}};
    for (const auto &[path, answer] : lists) {
        if (path != screen.path)
            fake.answer("GET", path, Reply::json(200, answer));
    }
    screen.serve(fake);
    if (screen.qml.startsWith(u"detail/"))
        view.setInitialProperties({{"recordingId", u"r1"_qs}});
    view.setSource(QUrl(QStringLiteral("qrc:/Quillet/") + screen.qml));
    if (view.status() != QQuickView::Ready)
        return false;
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// Strings become numbers, everywhere in the answer: every field has the wrong type.
QJsonValue retyped(const QJsonValue &value)
{
    if (value.isString())
        return 7;
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(retyped(v));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), retyped(it.value()));
        return out;
    }
    return value;
}

QByteArray bodyOf(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

enum class Failure { BadJson, WrongTypes, InvalidUtf8, ServerError, SignedOut };

Reply failing(Failure kind, const QJsonValue &good)
{
    switch (kind) {
    case Failure::BadJson: {
        const QByteArray body = bodyOf(good);
        return Reply::raw(200, body.left(body.size() / 2), "application/json");
    }
    case Failure::WrongTypes:
        return Reply::json(200, retyped(good));
    case Failure::InvalidUtf8: {
        QByteArray body = bodyOf(good);
        body.replace("Marker", "Mark\xff\xfe");
        return Reply::raw(200, body, "application/json");
    }
    case Failure::ServerError:
        return Reply::error(503, QStringLiteral("Down for maintenance"));
    case Failure::SignedOut:
        break;
    }
    return Reply::json(401, QJsonObject {});
}

QCoro::Task<QList<AudioCaptureTarget>> listed(QList<AudioCaptureTarget> targets)
{
    co_return targets;
}

// The visible items below `root` (delegates included), depth first.
QList<QQuickItem *> visibleItems(QQuickItem *root)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : root->childItems()) {
        if (!item->isVisible())
            continue;
        found << item << visibleItems(item);
    }
    return found;
}

// What is wrong with the texts on view below `root`, if anything: one read as
// markup, or one holding `uncut` whole. Counts the texts showing `marker`.
QString plainTextFault(QQuickItem *root, const QString &uncut, const QString &marker, int &markerShown)
{
    for (QQuickItem *item : visibleItems(root)) {
        if (!item->inherits("QQuickText"))
            continue;
        const QString text = item->property("text").toString();
        if ((text.contains(u'<') || text.contains(u'&')) && item->property("textFormat").toInt() != Qt::PlainText)
            return u"read as markup: "_qs + text.left(80);
        if (text.contains(uncut))
            return u"%1 characters shown uncut"_qs.arg(text.size());
        markerShown += text.contains(marker) ? 1 : 0;
    }
    return {};
}

// The text of the item that tells a failure: its own, or its "loadErrorText".
QString failureTextOf(QQuickItem *block)
{
    if (auto *text = block->findChild<QQuickItem *>(u"loadErrorText"_qs))
        return text->property("text").toString();
    return block->property("text").toString();
}

} // namespace

Q_DECLARE_METATYPE(Failure)

class OutsideDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failedLoadIsShownAsAFailure_data();
    void failedLoadIsShownAsAFailure();
    void hostileNamesStayText_data();
    void hostileNamesStayText();
    void captureTargetNamesStayText();
    void hugeListsStayResponsive_data();
    void hugeListsStayResponsive();
};

void OutsideDataTest::failedLoadIsShownAsAFailure_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("hadRows");
    const std::pair<const char *, Failure> failures[] {{"bad JSON", Failure::BadJson},
        {"wrong types", Failure::WrongTypes}, {"invalid UTF-8", Failure::InvalidUtf8},
        {"server error", Failure::ServerError}, {"signed out", Failure::SignedOut}};
    for (int s = 0; s < screens().size(); ++s) {
        const bool told = !screens().at(s).failureBlock.isEmpty();
        const bool kept = told && screens().at(s).keepsRows;
        for (const auto &[name, failure] : failures)
            QTest::addRow("%s, %s, %s", screenNames[s], name, kept ? "rows kept" : "rows dropped")
                << s << failure << true;
        if (told)
            QTest::addRow("%s, bad JSON, from empty", screenNames[s]) << s << Failure::BadJson << false;
    }
}

void OutsideDataTest::failedLoadIsShownAsAFailure()
{
    QFETCH(int, screen);
    QFETCH(Failure, failure);
    QFETCH(bool, hadRows);
    const Screen &s = screens().at(screen);
    const QStringList names {u"Marker one"_qs, u"Marker two"_qs};
    const QJsonValue good = s.answer(names);
    const int rows = int(good.isArray() ? good.toArray().size() : names.size());

    Host h;
    h.fake.answer("GET", s.path, hadRows ? Reply::json(200, good) : failing(failure, good));
    QVERIFY(h.show(s));
    s.open(h);
    QObject *model = modelOf(h, s);
    QVERIFY(model);
    if (hadRows) {
        QTRY_COMPARE(s.rows(model), rows);
        QVERIFY(s.failureBlock.isEmpty() || !h.shown(s.failureBlock));
        h.fake.answer("GET", s.path, failing(failure, good));
        s.reload(model);
    }

    if (s.failureBlock.isEmpty()) {
        // A list whose failure is told by nothing: the rows go, and no text
        // is left but the empty state's, when the screen has one.
        QTRY_COMPARE_WITH_TIMEOUT(s.rows(model), 0, 10000);
        if (s.emptyState.isEmpty()) {
            for (QQuickItem *item : visibleItems(h.view.rootObject()))
                QVERIFY2(!item->inherits("QQuickText"), qPrintable(item->property("text").toString()));
        } else {
            QTRY_VERIFY(h.shown(s.emptyState));
        }
        h.fake.answer("GET", s.path, Reply::json(200, good));
        s.reload(model);
        QTRY_COMPARE_WITH_TIMEOUT(s.rows(model), rows, 20000);
        return;
    }

    if (hadRows && s.untoldOverRows) {
        // The rows stay on their own: the failure is held, not shown above them,
        // and the next good answer clears it.
        QTRY_VERIFY_WITH_TIMEOUT(!s.untoldOverRows(model).isEmpty(), 10000);
        QCOMPARE(s.rows(model), rows);
        QVERIFY(!h.shown(s.failureBlock));
        h.fake.answer("GET", s.path, Reply::json(200, good));
        s.reload(model);
        QTRY_VERIFY_WITH_TIMEOUT(s.untoldOverRows(model).isEmpty(), 20000);
        QCOMPARE(s.rows(model), rows);
        QVERIFY(!h.shown(s.failureBlock));
        return;
    }

    // The failure is said with its reason, and the rows stay where the screen keeps them.
    const QString told = s.failureShown(hadRows);
    QTRY_VERIFY_WITH_TIMEOUT(h.shown(told), 10000);
    QQuickItem *block = h.item(told);
    QVERIFY(!failureTextOf(block).isEmpty());
    // The settings' lists say why with nothing beside it; the others may offer to try again.
    const bool offersRetry = !s.path.startsWith(u"/settings/");
    QQuickItem *retry = block->findChild<QQuickItem *>(u"loadRetry"_qs);
    if (!offersRetry) {
        QVERIFY(!retry || !retry->isVisible());
        retry = nullptr;
    } else if (retry) {
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->property("text").toString(), u"Try again"_qs);
    }
    QTRY_COMPARE(s.rows(model), hadRows && s.keepsRows ? rows : 0);
    if (!s.emptyState.isEmpty())
        QVERIFY(!h.shown(s.emptyState));

    // Trying again once the service answers brings the list and clears the failure.
    h.fake.answer("GET", s.path, Reply::json(200, good));
    if (retry)
        QVERIFY(QMetaObject::invokeMethod(retry, "clicked"));
    else
        s.reload(model);
    QTRY_COMPARE_WITH_TIMEOUT(s.rows(model), rows, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!h.shown(told), 20000);
}

void OutsideDataTest::hostileNamesStayText_data()
{
    QTest::addColumn<int>("screen");
    for (int s = 0; s < screens().size(); ++s) {
        // The integrations show what they hold in text fields, which never read markup.
        if (screens().at(s).path != u"/settings/integrations")
            QTest::addRow("%s", screenNames[s]) << s;
    }
}

void OutsideDataTest::hostileNamesStayText()
{
    QFETCH(int, screen);
    const Screen &s = screens().at(screen);
    Host h;
    // Names as an attacker would store them: markup, an image on a server we
    // can watch (the fake service), entities, sheer length with no place to break.
    const QString image = u"<img src=\"%1/x.png\">"_qs.arg(h.fake.rootUrl().toString());
    const QString longRun(10'000, u'W');
    const QStringList names {image, longRun, QString(2 * 1024 * 1024, u'x'),
        u"<b>x</b> <a href=\"https://e.test\">link</a>"_qs, u"&amp;lt; &lt;b&gt; &#x3C;i&#x3E;"_qs};
    h.fake.answer("GET", s.path, Reply::json(200, s.answer(names)));

    QElapsedTimer opened;
    opened.start();
    QVERIFY(h.show(s));
    s.open(h);
    QObject *model = modelOf(h, s);
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(s.rows(model) > 0, 20000);
    h.view.grabWindow(); // one whole frame, laid out and drawn
    // Unbounded text took minutes to lay out.
    QVERIFY2(opened.elapsed() < quillet::test::within(5000),
        qPrintable(u"the screen took %1 ms to show"_qs.arg(opened.elapsed())));

    // Every text on view shows as typed, cut before layout, never as markup.
    int imageShown = 0;
    const QString fault = plainTextFault(h.view.rootObject(), longRun, image, imageShown);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(imageShown > 0);

    // Nothing named in the markup was fetched: another round trip lets any request land first.
    s.reload(model);
    QVERIFY(h.fake.waitForRequests(h.fake.requestCount() + 1));
    h.view.grabWindow();
    for (const Request &r : h.fake.requests())
        QVERIFY2(!r.target.contains("x.png"), r.target.constData());
}

// Other applications name themselves, by their window's class or by the name
// in the desktop entry that started them: the picker of whose sound to record
// shows such names as typed, cut, and fetches nothing they name.
void OutsideDataTest::captureTargetNamesStayText()
{
    FakeService fake;
    QVERIFY(fake.start());
    const QString image = u"<img src=\"%1/x.png\">"_qs.arg(fake.rootUrl().toString());
    const QString longRun(10'000, u'W');
    const QStringList names {
        image, longRun, u"<b>x</b> <a href=\"https://e.test\">link</a>"_qs, u"&amp;lt; &lt;b&gt; &#x3C;i&#x3E;"_qs};
    auto table = std::make_shared<platform::FakeProcessTable>();
    QList<platform::WindowFacts> windows;
    QHash<QString, QString> entryNames;
    for (int i = 0; i < 2 * names.size(); ++i) {
        const pid_t pid = 100 + i;
        const QString &name = names.at(i / 2);
        const bool byEntry = i % 2 == 1;
        const QString entry = byEntry ? u"org.example.App%1"_qs.arg(i) : QString();
        table->facts[pid] = platform::ProcessFacts {pid, 1, u"app%1"_qs.arg(i), entry, false};
        windows.append({pid, byEntry ? u"App"_qs : name, name});
        if (byEntry)
            entryNames.insert(entry, name);
    }
    TargetListSources sources;
    const auto running = runningApplicationsFrom(
        windows, table, 1, [&entryNames](const QString &entry) { return entryNames.value(entry); });
    sources.runningApplications = [running] { return running; };
    const QList<AudioCaptureTarget> targets = buildCaptureTargets(sources);
    QCOMPARE(targets.size(), windows.size());

    QTemporaryDir dir;
    Preferences preferences(dir.filePath(u"s.ini"_qs));
    SystemAudioToggleModel::Access access;
    access.listTargets = [targets] { return listed(targets); };
    access.preflight = [] { return true; };
    access.request = [] { return true; };
    access.iconFor = [](const QString &) { return QString(); };
    SystemAudioToggleModel model(&preferences, access);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{"preferences", QVariant::fromValue<QObject *>(&preferences)},
        {"model", QVariant::fromValue<QObject *>(&model)}});
    view.resize(700, 1000); // room for the whole menu
    QElapsedTimer opened;
    opened.start();
    view.setSource(QUrl(QStringLiteral("qrc:/Quillet/capture/SystemAudioToggle.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(model.availableTargets().size(), targets.size());
    // The chosen one shows in the row, and the menu lists them all.
    const auto chosen = std::find_if(
        targets.begin(), targets.end(), [&image](const AudioCaptureTarget &t) { return t.applicationName == image; });
    QVERIFY(chosen != targets.end());
    model.select(chosen->id());
    QQuickItem *row = view.rootObject()->findChild<QQuickItem *>(u"menuRow"_qs);
    QVERIFY(row);
    QTest::mouseClick(&view, Qt::LeftButton, {}, row->mapToScene(QPointF(10, row->height() / 2)).toPoint());
    auto *menu = view.rootObject()->findChild<QObject *>(u"appMenu"_qs);
    QTRY_VERIFY(menu->property("opened").toBool());
    view.grabWindow();
    QVERIFY2(opened.elapsed() < quillet::test::within(5000),
        qPrintable(u"the menu took %1 ms to show"_qs.arg(opened.elapsed())));

    int imageShown = 0;
    const QString fault = plainTextFault(view.contentItem(), longRun, image, imageShown);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The row, and both entries of that name in the menu.
    QCOMPARE(imageShown, 3);

    // Nothing named in the markup was fetched: a request of our own lands after any such.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> probe(network.get(QNetworkRequest(fake.rootUrl().resolved(QUrl(u"/probe"_qs)))));
    QTRY_VERIFY(probe->isFinished());
    for (const Request &r : fake.requests())
        QVERIFY2(!r.target.contains("x.png"), r.target.constData());
}

void OutsideDataTest::hugeListsStayResponsive_data()
{
    QTest::addColumn<int>("screen");
    for (int s = 0; s < screens().size(); ++s)
        QTest::addRow("%s", screenNames[s]) << s;
}

// A list far longer than any screen needs, of items small enough that the
// answer passes the byte bound: only the count is hostile. Every list is
// taken whole, whatever its length, and its first rows show without a stall.
void OutsideDataTest::hugeListsStayResponsive()
{
    QFETCH(int, screen);
    const Screen &s = screens().at(screen);
    const QStringList names(100'000, u"n"_qs);
    Host h;
    // Built once, so the fake answers without work of its own on this thread.
    h.fake.answer("GET", s.path, Reply::raw(200, bodyOf(s.many ? s.many(names) : s.answer(names)), "application/json"));

    QElapsedTimer opened;
    opened.start();
    QVERIFY(h.show(s));
    s.open(h);
    QObject *model = modelOf(h, s);
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(s.rows(model) > 0, quillet::test::within(10000));
    h.view.grabWindow();
    // A bound for work that grows with the count (laying out every row, a
    // quadratic step), with room for a machine whose every core is busy.
    QVERIFY2(opened.elapsed() < quillet::test::within(10000),
        qPrintable(u"the screen took %1 ms to show"_qs.arg(opened.elapsed())));

    // The whole list is taken, refused for nothing: every name is a row
    // (the integrations hold one of each kind, and the section of upcoming
    // meetings the first three, whatever the count).
    const int expected = s.path == u"/settings/integrations" ? 4
        : s.path == u"/calendar/upcoming"                    ? 3
                                                             : int(names.size());
    QCOMPARE(s.rows(model), expected);
    QVERIFY(s.failureBlock.isEmpty() || !h.shown(s.failureShown(false)));
    if (!s.emptyState.isEmpty())
        QVERIFY(!h.shown(s.emptyState));

    // And the window keeps up: another frame is drawn in a frame's time, give or take.
    QElapsedTimer frame;
    frame.start();
    h.view.grabWindow();
    QVERIFY2(frame.elapsed() < quillet::test::within(250), qPrintable(u"a frame took %1 ms"_qs.arg(frame.elapsed())));
}

QTEST_MAIN(OutsideDataTest)
#include "tst_outsidedata.moc"
