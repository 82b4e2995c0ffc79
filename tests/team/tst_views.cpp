// The team and templates screens and the upcoming-meetings section in a
// window over the fake service: which cards each state shows, and the main
// clicks. QUILLET_SHOTS_DIR, when set, receives a picture of each state.
#include "ItemTree.h"
#include "TeamTestSupport.h"
#include "../app/AppTestSupport.h"

#include "design/SingletonInstance.h"
#include "team/TeamModel.h"
#include "team/TemplatesModel.h"

#include <QAccessible>
#include <QClipboard>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

struct Screen
{
    SessionFixture session;
    QQuickView view;

    Screen()
    {
        session.signInThroughRestore();
        SingletonInstance<AppState>::install(session.state.get());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(760, 700);
    }
    ~Screen()
    {
        waitForObjectsMade(view.engine());
        SingletonInstance<AppState>::install(nullptr);
    }

    bool show(const QString &file)
    {
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/team/") + file));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        view.requestActivate();
        return QTest::qWaitForWindowActive(&view);
    }

    template <typename Model> Model *model() const
    {
        return qobject_cast<Model *>(view.rootObject()->property("model").value<QObject *>());
    }

    // Items of the visual tree (delegates included) with that object name.
    QList<QQuickItem *> all(const QString &name, bool visibleOnly = true, QQuickItem *root = nullptr) const
    {
        QList<QQuickItem *> found;
        const QList<QQuickItem *> children = (root ? root : view.rootObject())->childItems();
        for (QQuickItem *item : children) {
            if (visibleOnly && !item->isVisible())
                continue;
            if (item->objectName() == name)
                found << item;
            found << all(name, visibleOnly, item);
        }
        return found;
    }
    QQuickItem *one(const QString &name) const
    {
        const QList<QQuickItem *> items = all(name, false);
        return items.isEmpty() ? nullptr : items.first();
    }
    bool shown(const QString &name) const { return !all(name).isEmpty(); }
    QString text(const QString &name) const { return one(name) ? one(name)->property("text").toString() : QString(); }

    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&view, c.toLatin1());
    }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // Let pending layouts settle, so the item is where it will be drawn.
        // A delegate can be rebuilt meanwhile: that is a fault of the test
        // (it did not wait for the change it started), never a crash.
        const QPointer<QQuickItem> guard(item);
        QTest::qWait(50);
        QVERIFY2(guard, "the item was destroyed before the click");
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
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

void seedOwnerWorkspace(FakeService &fake, const QString &role)
{
    fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", role)}));
    fake.answer("GET", "/orgs/o1",
        Reply::json(200,
            orgDetailJson("o1", role,
                {memberJson("u1", "ada@example.com", "owner", "Ada"),
                    memberJson("u2", "grace@example.com", "admin", ""),
                    memberJson("u3", "linus@example.com", "member")},
                {inviteJson("i1", "new@example.com")}, 5)));
    fake.answer("GET", "/orgs/o1/analytics",
        Reply::json(200,
            analyticsJson(
                {statsJson("u1", "ada@example.com", 12.5, "Ada"), statsJson("u3", "linus@example.com", 12.49)}, 12.5)));
}

QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList out;
    for (QQuickItem *item : items)
        out << item->property("text").toString();
    return out;
}

} // namespace

class ViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A QML warning (a broken binding, an unknown type) fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void teamWhileLoading();
    void teamForAnOwner();
    void teamForAMember();
    void rowControlsFollowTheRole_data();
    void rowControlsFollowTheRole();
    void teamWithoutWorkspace();
    void teamFailedLoad();
    void teamLongLists();
    void templatesLoadError();
    void templatesEmptyAndRecordingsFailed();
    void templatesGenerate();
    void templatesRecordingsFailure();
    void manyTemplatesMakeOnlyTheCardsOnView();
    void upcomingMeetings();
};

void ViewsTest::teamWhileLoading()
{
    Screen s;
    s.session.fake.answer("GET", "/orgs", Reply::stall());
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    QVERIFY(s.session.fake.waitForRequests(3));
    QVERIFY(s.shown(QStringLiteral("loadingIndicator")));
    for (const char *card : {"createCard", "headerCard", "membersCard", "noticeBanner"})
        QVERIFY2(!s.shown(QLatin1String(card)), card);
}

void ViewsTest::teamForAnOwner()
{
    Screen s;
    seedOwnerWorkspace(s.session.fake, QStringLiteral("owner"));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    auto *model = s.model<TeamModel>();
    QVERIFY(model);
    QTRY_VERIFY(s.shown(QStringLiteral("activityCard")));
    QVERIFY(!s.shown(QStringLiteral("loadingIndicator")));
    QVERIFY(!s.shown(QStringLiteral("createCard")));
    QCOMPARE(s.text(QStringLiteral("roleLine")), QStringLiteral("Your role: Owner"));
    QCOMPARE(s.one(QStringLiteral("membersHeading"))->property("title").toString(), QStringLiteral("Members (5)"));
    // "Remove" on every row but the owner's. The lists make their rows as
    // they are laid out: wait for them.
    QTRY_COMPARE(s.all(QStringLiteral("removeButton")).size(), 2);
    QCOMPARE(texts(s.all(QStringLiteral("tileValue"))), (QStringList {"2", "7", "13", "3"}));
    QTRY_COMPARE(texts(s.all(QStringLiteral("activityCounter"))),
        (QStringList {"4 rec", "13 min", "2 shared", "4 rec", "12 min", "2 shared"}));
    // The counters' digits are monospaced: each takes the room of the widest digit.
    QList<qreal> digitWidths;
    qreal widest = 0;
    for (QQuickItem *counter : s.all(QStringLiteral("activityCounter"))) {
        const QFontMetricsF metrics(counter->property("font").value<QFont>());
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
        const QString text = counter->property("text").toString();
        const QList<QQuickItem *> cells = counter->childItems();
        qsizetype digits = 0;
        for (QQuickItem *cell : cells) {
            const QString shown = cell->property("text").toString();
            if (shown.size() == 1 && shown.at(0).isDigit())
                digitWidths << cell->width();
            digits += shown.size() == 1 && shown.at(0).isDigit();
        }
        QCOMPARE(digits, std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
    }
    QVERIFY(!digitWidths.isEmpty());
    QVERIFY2(std::all_of(digitWidths.begin(), digitWidths.end(), [&](qreal w) { return w == digitWidths.first(); }),
        "digits of unequal widths");
    QVERIFY(digitWidths.first() >= widest - 0.01);
    QVERIFY(s.shown(QStringLiteral("inviteCard")));
    QVERIFY(!s.one(QStringLiteral("inviteButton"))->isEnabled());
    s.shoot(QStringLiteral("team-owner"));

    // Invite through the form: the banner confirms and the field empties.
    s.session.fake.answer("POST", "/orgs/o1/invites", Reply::json(200, inviteJson("i2", "sam@example.com")));
    model->setNoticeDuration(10s);
    s.one(QStringLiteral("inviteField"))->forceActiveFocus();
    s.type(QStringLiteral("sam@example.com"));
    QTRY_VERIFY(s.one(QStringLiteral("inviteButton"))->isEnabled());
    s.click(s.one(QStringLiteral("inviteButton")));
    QTRY_VERIFY(s.shown(QStringLiteral("noticeBanner")));
    QCOMPARE(model->noticeText(), QStringLiteral("Invitation sent to sam@example.com."));
    QCOMPARE(s.text(QStringLiteral("inviteField")), QString());
    // The banner shows before the workspace is read again, and the rows are
    // rebuilt when that answer lands: wait for it before using them (and
    // before the fake's answer to that read changes below).
    QTRY_VERIFY(!model->isBusy());
    s.shoot(QStringLiteral("team-invited"));

    // Revoking the last invitation removes the card (a taller window shows it without scrolling).
    s.view.resize(760, 1400);
    QTest::qWait(50);
    QVERIFY(s.shown(QStringLiteral("invitesCard")));
    s.session.fake.answer("DELETE", "/orgs/o1/invites/i1", Reply::empty());
    s.session.fake.answer("GET", "/orgs/o1",
        Reply::json(200, orgDetailJson("o1", "owner", {memberJson("u1", "ada@example.com", "owner", "Ada")})));
    s.click(s.one(QStringLiteral("revokeButton")));
    QTRY_VERIFY(!s.shown(QStringLiteral("invitesCard")));
}

void ViewsTest::teamForAMember()
{
    Screen s;
    seedOwnerWorkspace(s.session.fake, QStringLiteral("member"));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    QTRY_VERIFY(s.shown(QStringLiteral("membersCard")));
    QVERIFY(s.shown(QStringLiteral("headerCard")));
    for (const char *hidden : {"inviteCard", "activityCard", "invitesCard", "removeButton", "createCard"})
        QVERIFY2(!s.shown(QLatin1String(hidden)), hidden);
    QCOMPARE(s.text(QStringLiteral("roleLine")), QStringLiteral("Your role: Member"));
}

// The rows kept in place when the workspace is read again offer "Remove"
// only as long as the user may still remove: after the user's role drops, or
// after an administrator leaves for a workspace where they are a member.
void ViewsTest::rowControlsFollowTheRole_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("role lowered on a reload") << false;
    QTest::newRow("left for a workspace as a member") << true;
}

void ViewsTest::rowControlsFollowTheRole()
{
    QFETCH(bool, leave);
    Screen s;
    FakeService &fake = s.session.fake;
    const QJsonArray others {
        memberJson("u2", "grace@example.com", "member", "Grace"), memberJson("u3", "linus@example.com", "member")};
    QJsonArray withUser = others;
    withUser.prepend(memberJson("u1", "ada@example.com", "admin", "Ada"));
    fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", "admin")}));
    fake.answer("GET", "/orgs/o1", Reply::json(200, orgDetailJson("o1", "admin", withUser)));
    fake.answer("GET", "/orgs/o1/analytics", Reply::json(200, analyticsJson({})));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    auto *model = s.model<TeamModel>();
    QVERIFY(model);
    // An administrator sees "Remove" on every row, their own included.
    QTRY_COMPARE(s.all(QStringLiteral("removeButton")).size(), 3);
    QList<QQuickItem *> rows = s.all(QStringLiteral("memberRow"));

    if (leave) {
        // The user leaves; the service then lists a workspace where they are
        // a plain member, with the same two colleagues.
        fake.answer("DELETE", "/orgs/o1/members/u1", Reply::empty());
        fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o2", "Northwind", "member")}));
        fake.answer("GET", "/orgs/o2", Reply::json(200, orgDetailJson("o2", "member", others)));
        QQuickItem *own = nullptr;
        for (QQuickItem *row : rows)
            own = row->property("userId").toString() == QLatin1String("u1") ? row : own;
        QVERIFY(own);
        s.click(s.all(QStringLiteral("removeButton"), true, own).value(0));
        QTRY_COMPARE(model->detail() ? model->detail()->id : QString(), QStringLiteral("o2"));
    } else {
        fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", "member")}));
        fake.answer("GET", "/orgs/o1", Reply::json(200, orgDetailJson("o1", "member", withUser)));
        QCoro::waitFor(model->load());
        QCOMPARE(model->detail()->role, QStringLiteral("member"));
    }
    QTRY_VERIFY(!s.shown(QStringLiteral("inviteCard")));
    // The colleagues' rows stayed in place, and none offers "Remove".
    QList<QQuickItem *> kept = s.all(QStringLiteral("memberRow"));
    QVERIFY(kept.size() >= 2);
    for (QQuickItem *row : kept)
        QVERIFY2(rows.contains(row) || row->property("userId").toString() == QLatin1String("u1"), "a row was rebuilt");
    QCOMPARE(s.all(QStringLiteral("removeButton")).size(), 0);
}

void ViewsTest::teamWithoutWorkspace()
{
    Screen s;
    s.session.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    QTRY_VERIFY(s.shown(QStringLiteral("createCard")));
    QVERIFY(!s.shown(QStringLiteral("createError")));
    QVERIFY(!s.shown(QStringLiteral("loadErrorState")));
    QVERIFY(!s.one(QStringLiteral("createButton"))->isEnabled());
    s.shoot(QStringLiteral("team-create"));
    // Typing spaces only keeps the button disabled.
    s.one(QStringLiteral("workspaceNameField"))->forceActiveFocus();
    s.type(QStringLiteral("   "));
    QVERIFY(!s.one(QStringLiteral("createButton"))->isEnabled());
    s.type(QStringLiteral("Acme"));
    QTRY_VERIFY(s.one(QStringLiteral("createButton"))->isEnabled());
}

// A first load that fails shows the create card with the failure under the
// name field, and nothing else offers to try again.
void ViewsTest::teamFailedLoad()
{
    Screen s;
    s.session.fake.answer("GET", "/orgs", Reply::error(503, "Workspaces are resting."));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    QTRY_VERIFY(s.shown(QStringLiteral("createCard")));
    QVERIFY(!s.shown(QStringLiteral("loadingIndicator")));
    QCOMPARE(s.text(QStringLiteral("createError")), QStringLiteral("Workspaces are resting."));
    QVERIFY(s.shown(QStringLiteral("createError")));
    // The text sits under the name field, inside the card.
    QQuickItem *field = s.one(QStringLiteral("workspaceNameField"));
    QQuickItem *error = s.one(QStringLiteral("createError"));
    QTRY_VERIFY(error->mapToScene({}).y() >= field->mapToScene({0, field->height()}).y() && error->height() > 0);
    QVERIFY(!s.shown(QStringLiteral("loadRetry")));
    QVERIFY(!s.shown(QStringLiteral("loadErrorState")));
}

// Hundreds of members, activity rows and invitations: only about a screenful
// of each list's rows exist, and a change to one member leaves the other
// rows' delegates in place.
void ViewsTest::teamLongLists()
{
    Screen s;
    const auto detail = [](const QString &secondName) {
        QJsonArray members, invites;
        for (int i = 0; i < 500; ++i) {
            const QString n = QString::number(i);
            members.append(memberJson(QStringLiteral("u") + n, QStringLiteral("m%1@example.com").arg(n),
                i == 0 ? QStringLiteral("owner") : QStringLiteral("member"),
                i == 1 ? QJsonValue(secondName) : QJsonValue(QStringLiteral("Member ") + n)));
            invites.append(inviteJson(QStringLiteral("i") + n, QStringLiteral("new%1@example.com").arg(n)));
        }
        return orgDetailJson("o1", "owner", members, invites);
    };
    QJsonArray stats;
    for (int i = 0; i < 500; ++i)
        stats.append(statsJson(QStringLiteral("u%1").arg(i), QStringLiteral("m%1@example.com").arg(i), 3));
    s.session.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {orgJson("o1", "Northwind", "owner")}));
    s.session.fake.answer("GET", "/orgs/o1", Reply::json(200, detail(QStringLiteral("Grace"))));
    s.session.fake.answer("GET", "/orgs/o1/analytics", Reply::json(200, analyticsJson(stats)));
    QVERIFY(s.show(QStringLiteral("TeamView.qml")));
    auto *model = s.model<TeamModel>();
    QVERIFY(model);
    QTRY_VERIFY(s.shown(QStringLiteral("activityCard")));
    for (const char *row : {"memberRow", "activityRow", "inviteRow"}) {
        // Rows are made as each list is laid out.
        QTRY_VERIFY(s.shown(QLatin1String(row)));
        const qsizetype made = s.all(QLatin1String(row), false).size();
        QVERIFY2(made < 40, qPrintable(QStringLiteral("%1: %2 rows made").arg(row).arg(made)));
    }

    const auto memberRows = [&] {
        QHash<QString, QPointer<QQuickItem>> rows;
        for (QQuickItem *row : s.all(QStringLiteral("memberRow")))
            rows.insert(row->property("userId").toString(), row);
        return rows;
    };
    // Once the list has its full height, its rows stay put.
    QTRY_COMPARE(s.one(QStringLiteral("memberRows"))->height(), s.view.rootObject()->property("listHeight").toReal());
    const QHash<QString, QPointer<QQuickItem>> before = memberRows();
    QVERIFY(before.contains(QStringLiteral("u1")));
    s.session.fake.answer("GET", "/orgs/o1", Reply::json(200, detail(QStringLiteral("Grace Hopper"))));
    const qsizetype reads = s.session.fake.requests().size();
    QMetaObject::invokeMethod(model, "startLater");
    QTRY_COMPARE(model->detail()->members.at(1).name, std::optional<QString>(QStringLiteral("Grace Hopper")));
    QTRY_VERIFY(s.session.fake.requests().size() >= reads + 3);
    QTRY_COMPARE(before.value(QStringLiteral("u1"))->property("shownName").toString(), QStringLiteral("Grace Hopper"));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVERIFY2(it.value(), qPrintable(it.key() + QStringLiteral(": row rebuilt")));
        // The list may be laying its rows out again after the change.
        QTRY_COMPARE(memberRows().value(it.key()), it.value());
    }
}

void ViewsTest::templatesLoadError()
{
    Screen s;
    s.session.fake.answer("GET", "/templates", Reply::error(500, "Templates are resting."));
    s.session.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})));
    QVERIFY(s.show(QStringLiteral("TemplatesView.qml")));
    QTRY_VERIFY(s.shown(QStringLiteral("loadErrorCard")));
    QCOMPARE(s.text(QStringLiteral("loadErrorText")), QStringLiteral("Templates are resting."));
    QCOMPARE(s.text(QStringLiteral("loadErrorHeading")), QStringLiteral("Couldn't load templates"));
    QVERIFY(!s.shown(QStringLiteral("templateGrid")));
    // The screen names itself; "Try again" is the primary button.
    QCOMPARE(s.text(QStringLiteral("screenTitle")), QStringLiteral("Templates"));
    QVERIFY(s.shown(QStringLiteral("screenTitle")));
    QQuickItem *retry = s.one(QStringLiteral("loadRetry"));
    QVERIFY(retry);
    QVERIFY2(QByteArray(retry->metaObject()->className()).startsWith("QuilletPrimaryButton"),
        retry->metaObject()->className());
    QCOMPARE(retry->property("text").toString(), QStringLiteral("Try again"));
    s.shoot(QStringLiteral("templates-error"));
    s.session.fake.answer(
        "GET", "/templates", Reply::json(200, QJsonArray {templateJson("t1", "Meeting Notes", {"Summary"})}));
    s.click(retry);
    QTRY_VERIFY(s.shown(QStringLiteral("templateGrid")));
    QVERIFY(!s.shown(QStringLiteral("loadErrorCard")));

    // A later load that fails leaves the templates on screen, with no card above them.
    s.session.fake.answer("GET", "/templates", Reply::error(500, "Templates are resting."));
    auto *model = s.model<TemplatesModel>();
    model->loadLater();
    QTRY_VERIFY(model->hasLoadError());
    QTRY_VERIFY(!model->isLoading());
    QVERIFY(s.shown(QStringLiteral("templateGrid")));
    QCOMPARE(s.all(QStringLiteral("sectionsPreview")).size(), 1);
    QVERIFY(!s.shown(QStringLiteral("loadErrorCard")));
}

// No templates listed and the recordings' request failed: the page says the
// load failed and offers to try again, rather than showing nothing at all.
void ViewsTest::templatesEmptyAndRecordingsFailed()
{
    Screen s;
    s.session.fake.answer("GET", "/templates", Reply::json(200, QJsonArray {}));
    s.session.fake.answer("GET", "/recordings", Reply::error(503, "Recordings are resting."));
    QVERIFY(s.show(QStringLiteral("TemplatesView.qml")));
    QTRY_VERIFY(s.shown(QStringLiteral("loadErrorCard")));
    QCOMPARE(s.text(QStringLiteral("loadErrorText")), QStringLiteral("Recordings are resting."));
    // The heading names what failed.
    QCOMPARE(s.text(QStringLiteral("loadErrorHeading")), QStringLiteral("Couldn't load your recordings"));
    QVERIFY(s.shown(QStringLiteral("loadRetry")));

    s.session.fake.answer(
        "GET", "/templates", Reply::json(200, QJsonArray {templateJson("t1", "Meeting Notes", {"Summary"})}));
    s.session.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})));
    s.click(s.one(QStringLiteral("loadRetry")));
    QTRY_COMPARE(s.all(QStringLiteral("sectionsPreview")).size(), 1);
    QVERIFY(!s.shown(QStringLiteral("loadErrorCard")));
}

void ViewsTest::templatesGenerate()
{
    Screen s;
    s.session.fake.answer("GET", "/templates",
        Reply::json(200,
            QJsonArray {templateJson("t1", "Meeting Notes", {"Summary", "Decisions", "Action items", "Risks"}),
                templateJson("t2", "<i>Lecture</i>", {})}));
    s.session.fake.answer("GET", "/recordings",
        Reply::json(200,
            recordingPageJson({recordingJson("r1", "Weekly sync", "ready"),
                recordingJson("r2", "<b>Roof</b> quote<img src=\"http://127.0.0.1:9/x.png\">", "ready")})));
    s.session.fake.answer("POST", "/recordings/r1/templates/t1/generate",
        Reply::json(200,
            QJsonObject {{"template_id", "t1"},
                {"output", QJsonObject {{"summary", "Plan agreed."}, {"action_items", QJsonArray {"Send deck"}}}}}));
    QVERIFY(s.show(QStringLiteral("TemplatesView.qml")));
    auto *model = s.model<TemplatesModel>();
    QTRY_COMPARE(s.all(QStringLiteral("sectionsPreview")).size(), 2);
    QCOMPARE(texts(s.all(QStringLiteral("sectionsPreview"))), (QStringList {"Summary · Decisions · Action items", ""}));
    QVERIFY(!s.shown(QStringLiteral("generateCard")));

    s.click(s.all(QStringLiteral("sectionsPreview")).first());
    QTRY_VERIFY(s.shown(QStringLiteral("generateCard")));
    QVERIFY(!s.shown(QStringLiteral("noRecordings")));
    QCOMPARE(s.text(QStringLiteral("generateButton")), QStringLiteral("Generate Meeting Notes"));
    QVERIFY(!s.one(QStringLiteral("generateButton"))->isEnabled());
    // The picker lists recording titles as written, markup and all.
    QQuickItem *picker = s.one(QStringLiteral("recordingPicker"));
    auto *popup = picker->property("popup").value<QObject *>();
    QMetaObject::invokeMethod(popup, "open");
    QTRY_COMPARE(s.all(QStringLiteral("recordingEntry"), true, s.view.contentItem()).size(), 3);
    const QList<QQuickItem *> entries = s.all(QStringLiteral("recordingEntry"), true, s.view.contentItem());
    const auto *roofTitle = entries.at(2)->property("contentItem").value<QQuickItem *>();
    QCOMPARE(roofTitle->property("text").toString(),
        QStringLiteral("<b>Roof</b> quote<img src=\"http://127.0.0.1:9/x.png\">"));
    QCOMPARE(roofTitle->property("textFormat").toInt(), 0); // Text.PlainText
    QMetaObject::invokeMethod(popup, "close");
    QTRY_VERIFY(!popup->property("visible").toBool());
    model->setSelectedRecordingId(QStringLiteral("r1"));
    QCOMPARE(picker->property("currentText").toString(), QStringLiteral("Weekly sync"));
    QVERIFY(s.one(QStringLiteral("generateButton"))->isEnabled());
    s.click(s.one(QStringLiteral("generateButton")));
    QTRY_VERIFY(s.shown(QStringLiteral("notes")));
    QCOMPARE(texts(s.all(QStringLiteral("blockHeading"))), (QStringList {"Action Items", "Summary"}));
    // The notes come under their header alone, with no caption of what they were made from.
    QStringList noteTexts;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (const QString text = item->property("text").toString(); !text.isEmpty())
            noteTexts << text;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(s.one(QStringLiteral("notes")));
    QVERIFY2(noteTexts.contains(QStringLiteral("Plan agreed.")), qPrintable(noteTexts.join(u'|')));
    for (const QString &source : {QStringLiteral("Meeting Notes"), QStringLiteral("Weekly sync")}) {
        QVERIFY2(
            std::none_of(noteTexts.cbegin(), noteTexts.cend(), [&](const QString &t) { return t.contains(source); }),
            qPrintable(noteTexts.join(u'|')));
    }
    s.click(s.one(QStringLiteral("copyButton")));
    QCOMPARE(s.text(QStringLiteral("copyButton")), QStringLiteral("Copied!"));
    QCOMPARE(
        QGuiApplication::clipboard()->text(), QStringLiteral("Action Items\n- Send deck\n\nSummary\nPlan agreed."));
    s.shoot(QStringLiteral("templates-notes"));

    // The other card: no notes, and no generate picker without ready recordings after a reload.
    s.click(s.all(QStringLiteral("sectionsPreview")).last());
    QTRY_VERIFY(!s.shown(QStringLiteral("notes")));
    QCOMPARE(s.text(QStringLiteral("generateButton")), QStringLiteral("Generate <i>Lecture</i>"));
    const auto *generateLabel = s.one(QStringLiteral("generateButton"))->property("contentItem").value<QQuickItem *>();
    QCOMPARE(generateLabel->property("textFormat").toInt(), 0); // Text.PlainText
}

void ViewsTest::templatesRecordingsFailure()
{
    Screen s;
    s.session.fake.answer(
        "GET", "/templates", Reply::json(200, QJsonArray {templateJson("t1", "Meeting Notes", {"Summary"})}));
    s.session.fake.answer("GET", "/recordings", Reply::error(503, "Recordings are resting."));
    QVERIFY(s.show(QStringLiteral("TemplatesView.qml")));
    QTRY_COMPARE(s.all(QStringLiteral("sectionsPreview")).size(), 1);
    s.click(s.all(QStringLiteral("sectionsPreview")).first());
    // Told by the picker, not as a failure of the templates, nor as no recordings at all.
    QTRY_VERIFY(s.shown(QStringLiteral("recordingsError")));
    QCOMPARE(texts(s.all(QStringLiteral("loadErrorText"))), QStringList {"Recordings are resting."});
    QVERIFY(!s.shown(QStringLiteral("loadErrorCard")));
    QVERIFY(!s.shown(QStringLiteral("noRecordings")));
    s.shoot(QStringLiteral("templates-recordings-error"));

    // The reason stands alone: nothing beside it offers to try again.
    QVERIFY(!s.shown(QStringLiteral("loadRetry")));

    // The next showing of the screen loads them again.
    s.session.fake.answer(
        "GET", "/recordings", Reply::json(200, recordingPageJson({recordingJson("r1", "Weekly sync", "ready")})));
    QCoro::waitFor(s.model<TemplatesModel>()->load());
    QTRY_VERIFY(s.shown(QStringLiteral("recordingPicker")));
    QVERIFY(!s.shown(QStringLiteral("recordingsError")));
}

// A thousand templates: the grid makes the cards on view, not one per
// template, and the keyboard still goes card by card to the last one and
// round again, and a card chosen by keyboard is the one chosen.
void ViewsTest::manyTemplatesMakeOnlyTheCardsOnView()
{
    Screen s;
    constexpr int count = 1000;
    QJsonArray templates;
    for (int i = 0; i < count; ++i)
        templates.append(templateJson(QStringLiteral("t%1").arg(i), QStringLiteral("Template %1").arg(i), {"Summary"}));
    s.session.fake.answer("GET", "/templates", Reply::json(200, templates));
    s.session.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})));
    QVERIFY(s.show(QStringLiteral("TemplatesView.qml")));
    auto *model = s.model<TemplatesModel>();
    QTRY_COMPARE(model->templateCount(), count);
    QTRY_VERIFY(!s.all(QStringLiteral("sectionsPreview")).isEmpty());
    const auto made = [&] { return s.all(QStringLiteral("sectionsPreview"), false).size(); };
    QVERIFY2(made() < 100, qPrintable(QStringLiteral("%1 cards made").arg(made())));
    // The grid stays within the page's height.
    QVERIFY(s.one(QStringLiteral("templateGrid"))->height() <= s.view.height());

    const auto focusedLabel = [&]() -> QString {
        QQuickItem *focused = s.view.activeFocusItem();
        const QVariant shown = focused ? focused->property("template") : QVariant();
        return shown.isValid() ? shown.value<TemplateOut>().label : QString();
    };
    QQuickItem *first = s.all(QStringLiteral("sectionsPreview")).first();
    while (first && !first->property("template").isValid())
        first = first->parentItem();
    QVERIFY(first);
    first->forceActiveFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focusedLabel(), QStringLiteral("Template 0"));
    for (int i = 1; i <= 40; ++i)
        QTest::keyClick(&s.view, Qt::Key_Tab);
    QTRY_COMPARE(focusedLabel(), QStringLiteral("Template 40"));
    // Back past the first card: nothing else on the page takes the focus,
    // so it comes round to the last card, made as it comes on view.
    for (int i = 0; i < 41; ++i)
        QTest::keyClick(&s.view, Qt::Key_Backtab);
    QTRY_COMPARE(focusedLabel(), QStringLiteral("Template 999"));
    QVERIFY2(made() < 100, qPrintable(QStringLiteral("%1 cards made").arg(made())));
    QTest::keyClick(&s.view, Qt::Key_Return);
    QTRY_COMPARE(model->selectedTemplate().value_or(TemplateOut {}).id, QStringLiteral("t999"));
    QTest::keyClick(&s.view, Qt::Key_Tab);
    QTRY_COMPARE(focusedLabel(), QStringLiteral("Template 0"));
}

void ViewsTest::upcomingMeetings()
{
    Screen s;
    s.session.fake.answer("GET", "/calendar/upcoming", Reply::json(200, QJsonArray {}));
    QVERIFY(s.show(QStringLiteral("UpcomingMeetingsSection.qml")));
    QVERIFY(s.session.fake.waitForRequests(3));
    QTest::qWait(50);
    QVERIFY(!s.shown(QStringLiteral("comingUpHeading")));

    QJsonArray five;
    for (int i = 1; i <= 5; ++i)
        five.append(meetingJson(QStringLiteral("m%1").arg(i),
            i == 2 ? QStringLiteral("A very long meeting title that cannot possibly fit into the row at all")
                   : QStringLiteral("Meeting %1").arg(i),
            QStringLiteral("2025-03-04T14:30:00Z")));
    s.session.fake.answer("GET", "/calendar/upcoming", Reply::json(200, five));
    // Coming on screen again loads again.
    s.view.rootObject()->setVisible(false);
    s.view.rootObject()->setVisible(true);
    QTRY_VERIFY(s.shown(QStringLiteral("comingUpHeading")));
    QTRY_COMPARE(s.all(QStringLiteral("meetingTitle")).size(), 3);
    QCOMPARE(texts(s.all(QStringLiteral("startLabel"))), (QStringList {"now", "now", "now"}));
    for (QQuickItem *title : s.all(QStringLiteral("meetingTitle")))
        QCOMPARE(title->parentItem()->parentItem()->width(), 300.0);
    // A screen reader hears the heading by its words.
    QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(s.one(QStringLiteral("comingUpHeading")));
    QVERIFY(heading);
    QCOMPARE(heading->role(), QAccessible::Heading);
    QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("COMING UP"));
    s.shoot(QStringLiteral("upcoming"));

    QSignalSpy record(s.view.rootObject(), SIGNAL(record(QVariant)));
    s.click(s.all(QStringLiteral("meetingTitle")).at(1));
    QCOMPARE(record.count(), 1);
    QCOMPARE(record.first().first().value<UpcomingMeeting>().id, QStringLiteral("m2"));

    // A failed load the next time it shows: the section goes, heading and
    // all, and says nothing.
    s.session.fake.answer("GET", "/calendar/upcoming", Reply::error(503, "Calendar is resting."));
    s.view.rootObject()->setVisible(false);
    s.view.rootObject()->setVisible(true);
    QTRY_VERIFY(!s.shown(QStringLiteral("meetingTitle")));
    QVERIFY(!s.shown(QStringLiteral("comingUpHeading")));
    const std::function<bool(QQuickItem *)> drawsAnything = [&](QQuickItem *item) {
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *c) {
            return c->isVisible()
                && (c->inherits("QQuickText") || c->inherits("QQuickAbstractButton") || drawsAnything(c));
        });
    };
    QVERIFY(!drawsAnything(s.view.rootObject()));
    QTRY_COMPARE(s.view.rootObject()->implicitHeight(), 0.0);
}

QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
