// The settings screen in a window over the fake service: which cards show in
// which state, and controls that always show what the service confirmed.
#include "SettingsTestSupport.h"
#include "../support/ItemTree.h"

#include "platform/ApplicationIdentity.h"
#include "settings/AccountSettingsModel.h"
#include "capture/AudioCaptureTarget.h"
#include "settings/CalendarConnectionModel.h"
#include "settings/LocalSettingsModel.h"
#include "platform/FakeAudioInputs.h"
#include "platform/FakeProcessTable.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsScreenModel.h"
#include "design/QuilletPalette.h"
#include "design/SingletonInstance.h"
#include "settings/VocabularyModel.h"
#include "capture/SystemAudioCapture.h"
#include "settings/SystemAudioTestModel.h"

#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

// Loads the settings screen from the application's QML resources into a window and compares what
// it draws with answers scripted on a fake service. A test builds its own fixture, signs in,
// scripts the answers, shows the screen and then finds items by object name. Input arrives as key
// events or an invoked signal, and the effect is read from item properties, from the models behind
// the screen or from the requests the fake recorded. Sign-in, answers and replaced services come
// before the screen is shown, since showing it starts the loads. Answers arrive through the event
// loop, so checks that depend on them poll first, and plain checks follow once that state is
// reached.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;

namespace {

// Object names of the cards from top to bottom. visibleCards() looks up these names and no others,
// so a new card goes unnoticed until it is added here, and the count of 11 in
// cardsInOrderOnceLoaded() has to move with it.
const QStringList cardOrder {"accountCard", "securityCard", "privacyCard", "generalCard", "systemAudioCard",
    "notificationsCard", "vocabularyCard", "calendarCard", "integrationsCard", "consentCard", "dataCard", "aboutCard"};

// Adds a window to the service fixture and publishes the fixture's state and services as the
// instances the QML side uses. Replacing `services` in a test means installing the new pointer as
// well, before show().
struct ScreenFixture : SettingsFixture
{
    // As a member of the derived struct the view is destroyed before the members of
    // SettingsFixture, so the QML items go while the state and services they are bound to still
    // exist.
    QQuickView view;

    ScreenFixture()
    {
        SingletonInstance<AppState>::install(state.get());
        SingletonInstance<SettingsServices>::install(services.get());
        // Lets QML imports resolve from the resources, where the screen's own source lives too.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // With SizeRootObjectToView the root item takes the window's size, 760 by 2600 as
        // requested here, instead of dictating it.
        view.resize(760, 2600);
    }
    // Runs before the view and the base members are destroyed, so the global pointers are cleared
    // while their targets are still alive and the next fixture never meets a stale one.
    ~ScreenFixture()
    {
        SingletonInstance<AppState>::install(nullptr);
        SingletonInstance<SettingsServices>::install(nullptr);
    }

    // Scripts the ordinary case: retention "d90" with sharing on, one word, Slack connected and a
    // calendar that is not connected. Call it before show(); a test that wants another answer
    // scripts the same route again afterwards.
    void seed()
    {
        fake.answer("GET", "/settings/privacy", Reply::json(200, privacyJson("d90", true, true)));
        fake.answer("GET", "/settings/vocabulary", Reply::json(200, QJsonArray {wordJson("1", "Quillet")}));
        fake.answer("GET", "/settings/integrations",
            Reply::json(200, QJsonArray {integrationJson("slack", {{"webhook_url", "https://hooks.slack.com/x"}})}));
        fake.answer("GET", "/calendar/status", Reply::json(200, calendarJson(true, false)));
    }

    // Returns false when the QML fails to load or the window is not exposed in time. The root
    // object exists only after a successful load, so model(), item() and the helpers built on them
    // must not be called earlier.
    bool show()
    {
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/settings/SettingsView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // Null when the root's "model" property holds something other than a SettingsScreenModel.
    [[nodiscard]] SettingsScreenModel *model() const
    {
        return qobject_cast<SettingsScreenModel *>(view.rootObject()->property("model").value<QObject *>());
    }
    // Null when nothing has that name. findChild follows QObject parents, which can differ from
    // the visual tree.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        return view.rootObject()->findChild<QQuickItem *>(name);
    }
    // isVisible() also takes hidden ancestors into account, and the height check rules out rows
    // collapsed to nothing. An item that does not exist counts as not shown, so a negated check
    // holds for content that was never created.
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->height() > 0;
    }
    // Orders the cards by where they are drawn, not by their place in cardOrder, which is what
    // makes comparing the result with cardOrder a test of the layout. A card at y 20 comes before
    // one at y 300 whatever the lookup order was.
    [[nodiscard]] QStringList visibleCards() const
    {
        QList<std::pair<qreal, QString>> cards;
        for (const QString &name : cardOrder) {
            if (QQuickItem *card = item(name); card && card->isVisible())
                cards.append({card->mapToScene({0, 0}).y(), name});
        }
        // Pairs compare by y first; two cards at the same height fall back to their names.
        std::sort(cards.begin(), cards.end());
        QStringList out;
        for (const auto &card : cards)
            out << card.second;
        return out;
    }
    // Does nothing unless QUILLET_SHOTS_DIR is set, so an ordinary run neither waits nor writes.
    // The directory has to exist already, since saving an image does not create it.
    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("QUILLET_SHOTS_DIR");
        if (!dir.isEmpty()) {
            // Runs the event loop for a moment so that pending layout and drawing reach the
            // picture.
            QTest::qWait(100);
            view.grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

} // namespace

// Qt Test runs each private slot as a test, in the order declared. A failing check returns from
// the slot, and the local fixture is then torn down as usual.
class SettingsViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cardsInOrderOnceLoaded();
    void everyCardWhenTheServiceIsDown();
    void connectedCalendarCard();
    void refusedToggleShowsTheConfirmedValue();
    void securityCardFollowsTheProvider();
    void accountTextsAreCut();
    void deleteAsksFirst();
    void accountSheetKeys();
    void audioTestFromTheCard();
    // Supplies the rows for the slot of the same name without "_data"; the two names have to stay
    // in step.
    void meetingHintTellsWhatThisDesktopShows_data();
    void meetingHintTellsWhatThisDesktopShows();
    void longVocabularyMakesOnlyTheRowsOnScreen();
};

// Looks at the screen twice: once with privacy loaded and the calendar status still held back, and
// once with everything answered.
void SettingsViewTest::cardsInOrderOnceLoaded()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    // The calendar status is the last load; until it answers there is no calendar card.
    f.fake.answer(
        "GET", "/calendar/status", Reply::json(200, calendarJson(true, false)).after(std::chrono::milliseconds(300)));
    QVERIFY(f.show());
    QTRY_VERIFY(f.model()->privacy()->hasPrivacy());
    // Twelve names less the calendar card. The count is read without polling, so it has to fall
    // within the 300 ms by which the calendar answer is delayed.
    QCOMPARE(f.visibleCards().size(), 11);
    QVERIFY(!f.visibleCards().contains(QStringLiteral("calendarCard")));
    QTRY_VERIFY(f.shown(QStringLiteral("calendarConnect")));
    QTRY_COMPARE(f.visibleCards(), cardOrder);
    QVERIFY(!f.shown(QStringLiteral("vocabularyEmpty")));
    // The text comes from the seeded retention value "d90".
    QCOMPARE(f.item(QStringLiteral("retentionPicker"))->property("currentText").toString(),
        QStringLiteral("Auto-delete after 90 days"));
    // The integrations answer on their own; once Slack shows as connected,
    // Notion's state is final too.
    QTRY_VERIFY(f.shown(QStringLiteral("slackDisconnect")));
    QVERIFY(!f.shown(QStringLiteral("notionDisconnect")));
    // Tokens and secrets never show in the clear (2 is TextInput.Password).
    for (const char *field : {"notionTokenField", "webhookSecretField", "hubspotTokenField"})
        QCOMPARE(f.item(QLatin1String(field))->property("echoMode").toInt(), 2);
    f.shoot(QStringLiteral("settings-loaded"));
}

// Every settings and calendar route answers 500 through wildcards. The test waits for the
// calendar's failure row before it makes the plain checks on the other cards.
void SettingsViewTest::everyCardWhenTheServiceIsDown()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.fake.answer("*", "/settings/*", Reply::error(500, "down"));
    f.fake.answer("*", "/calendar/*", Reply::error(500, "down"));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shown(QStringLiteral("calendarLoadFailedRow")));
    QTRY_COMPARE(f.visibleCards(), cardOrder);
    QVERIFY(f.shown(QStringLiteral("privacyFailed")));
    QVERIFY(!f.shown(QStringLiteral("privacySpinner")));
    // A list that could not be read says so instead of looking empty.
    QVERIFY(!f.shown(QStringLiteral("vocabularyEmpty")));
    // A failed load is reported in vocabularyLoadError, checked below; this separate error item
    // stays hidden.
    QVERIFY(!f.shown(QStringLiteral("vocabularyError")));
    // The reasons show, with nothing beside them that offers to try again.
    for (const char *name : {"vocabularyLoadError", "integrationsLoadError"}) {
        QVERIFY2(f.shown(QLatin1String(name)), name);
        QQuickItem *failure = f.item(QLatin1String(name));
        // Searched inside the failure item, because both cards use the same object names for its
        // parts.
        auto *reason = failure->findChild<QQuickItem *>(QStringLiteral("loadErrorText"));
        QVERIFY2(reason && reason->isVisible() && !reason->property("text").toString().isEmpty(), name);
        auto *retry = failure->findChild<QQuickItem *>(QStringLiteral("loadRetry"));
        // Passes when the retry control is absent as well as when it exists but is hidden.
        QVERIFY2(!retry || !retry->isVisible(), name);
    }
    f.shoot(QStringLiteral("settings-offline"));
}

// A connected calendar: the card's own sentence, and "Disconnect" as a
// bordered button whose label reads in the danger colour.
void SettingsViewTest::connectedCalendarCard()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    // Replaces the seeded status; the second flag is what makes the calendar connected.
    f.fake.answer("GET", "/calendar/status", Reply::json(200, calendarJson(true, true)));
    QVERIFY(f.show());
    QTRY_VERIFY(f.shown(QStringLiteral("calendarDisconnect")));
    QStringList texts;
    for (auto *text : f.item(QStringLiteral("calendarCard"))->findChildren<QQuickItem *>()) {
        // QQuickText is a private Qt class, so the type is matched by name instead of by a cast.
        if (text->isVisible() && text->inherits("QQuickText"))
            texts << text->property("text").toString();
    }
    // One text item has to hold the whole sentence. On failure the message lists all the visible
    // texts of the card, separated by bars.
    QVERIFY2(texts.contains(QStringLiteral("Get a reminder a few minutes before each meeting starts, with one tap to "
                                           "record it. Read-only \u2014 Quillet never changes your calendar.")),
        qPrintable(texts.join(QLatin1Char('|'))));

    QQuickItem *button = f.item(QStringLiteral("calendarDisconnect"));
    const QuilletPalette *palette = QuilletPalette::create(f.view.engine(), nullptr);
    auto *frame = button->property("background").value<QQuickItem *>();
    QVERIFY(frame && frame->isVisible() && frame->width() > 0);
    QCOMPARE(frame->property("border").value<QObject *>()->property("width").toReal(), 1.0);
    // Compared as 8-bit channel values, so a difference in how the two QColor objects store the
    // same colour does not matter.
    QCOMPARE(frame->property("border").value<QObject *>()->property("color").value<QColor>().rgba(),
        palette->border().rgba());
    QStringList labels;
    for (auto *label : button->findChildren<QQuickItem *>()) {
        if (label->inherits("QQuickText") && label->property("text").toString() == QLatin1String("Disconnect")) {
            QCOMPARE(label->property("color").value<QColor>().rgba(), palette->danger().rgba());
            labels << label->property("text").toString();
        }
    }
    // Exactly one label must match; without this the colour check in the loop would pass by never
    // running.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Disconnect"));
}

// The seed has sharing on, so pressing Space asks the service to turn it off, and the service
// refuses with a 500.
void SettingsViewTest::refusedToggleShowsTheConfirmedValue()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    f.fake.answer("PATCH", "/settings/privacy", Reply::error(500, "no"));
    QVERIFY(f.show());
    QTRY_VERIFY(f.model()->privacy()->hasPrivacy());
    QQuickItem *sharing = f.item(QStringLiteral("sharingToggle"))->findChild<QQuickItem *>(QStringLiteral("switch"));
    QVERIFY(sharing->property("checked").toBool());
    // Key events reach the focused item only when the window is active, so this comes before the
    // focus change and the key press.
    f.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    sharing->forceActiveFocus();
    QTest::keyClick(&f.view, Qt::Key_Space);
    // Returns a copy of the first PATCH recorded, or nothing while none has been sent, so it can
    // be polled.
    const auto patch = [&f]() -> std::optional<Request> {
        for (const Request &r : f.fake.requests()) {
            if (r.method == "PATCH")
                return r;
        }
        return std::nullopt;
    };
    QTRY_VERIFY(patch().has_value());
    // The body carries just the setting that changed, not the whole privacy object.
    QCOMPARE(patch()->json().toObject(), (QJsonObject {{"sharing_enabled", false}}));
    // Refused: the switch is back on, with no message.
    QTRY_VERIFY(sharing->property("checked").toBool());
    // Lets events run a little longer, so a later change of the switch would be noticed too.
    QTest::qWait(50);
    QVERIFY(sharing->property("checked").toBool());
}

// Signs in by hand instead of through signInThroughRestore(), because the account itself is under
// test: first a Google account with an unverified address, then the same user with a password and
// two-factor on.
void SettingsViewTest::securityCardFollowsTheProvider()
{
    ScreenFixture f;
    QJsonObject user = userJson();
    user.insert(QStringLiteral("auth_provider"), QStringLiteral("google"));
    user.insert(QStringLiteral("email_verified"), false);
    // The markup has to appear literally in the text checked below.
    user.insert(QStringLiteral("pending_email"), QStringLiteral("new <b>x</b>@example.com"));
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.answer("GET", "/auth/me", Reply::json(200, user));
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    // Blocks on the coroutine while the event loop runs, so the user is known before the screen is
    // built.
    QCoro::waitFor(f.state->restoreSession());
    f.seed();
    QVERIFY(f.show());
    QVERIFY(!f.shown(QStringLiteral("twoFactorRow")));
    QCOMPARE(
        f.item(QStringLiteral("changePasswordButton"))->property("text").toString(), QStringLiteral("Set a password"));
    QVERIFY(f.shown(QStringLiteral("unconfirmedBanner")));
    QCOMPARE(f.item(QStringLiteral("pendingEmailText"))->property("text").toString(),
        QStringLiteral(
            "Confirmation sent to new <b>x</b>@example.com. Your email switches once you click the link there."));

    // Turning it into a password account with two-factor on shows the row.
    user.insert(QStringLiteral("auth_provider"), QStringLiteral("password"));
    user.insert(QStringLiteral("totp_enabled"), true);
    f.fake.answer("GET", "/auth/me", Reply::json(200, user));
    // Fetches the account again while the screen stays open; the row has to appear without a
    // reload of the view.
    QCoro::waitFor(f.state->refreshUser());
    QTRY_VERIFY(f.shown(QStringLiteral("twoFactorRow")));
    QCOMPARE(f.item(QStringLiteral("twoFactorState"))->property("text").toString(), QStringLiteral("On"));
    QCOMPARE(
        f.item(QStringLiteral("changePasswordButton"))->property("text").toString(), QStringLiteral("Change password"));
    f.shoot(QStringLiteral("settings-security"));
}

// Who is signed in comes from the service: a name or an address of any
// length is cut before layout, and shown as typed.
void SettingsViewTest::accountTextsAreCut()
{
    ScreenFixture f;
    // The markup and name take 10 characters, so the whole is 10,010 long.
    const QString name = QStringLiteral("<i>Ada</i>") + QString(10'000, u'W');
    const QString email = QStringLiteral("<b>x</b>") + QString(10'000, u'e') + QStringLiteral("@example.com");
    QJsonObject user = userJson(name, email);
    user.insert(QStringLiteral("pending_email"), email);
    f.tokens.setStoredToken(QStringLiteral("stored"));
    f.fake.answer("GET", "/auth/me", Reply::json(200, user));
    f.fake.answer("GET", "/orgs", Reply::json(200, QJsonArray {}));
    QCoro::waitFor(f.state->restoreSession());
    f.seed();
    QVERIFY(f.show());
    // The model keeps the full name; the cut belongs to what the rows display.
    QCOMPARE(f.model()->account()->nameText(), name);
    // Reads the text and its format from the item called "value" inside the given row, a name both
    // rows use.
    const auto shown = [&f](const char *row) {
        QQuickItem *value = f.item(QLatin1String(row))->findChild<QQuickItem *>(QStringLiteral("value"));
        return std::pair(value->property("text").toString(), value->property("textFormat").toInt());
    };
    for (const auto &[row, whole] : {std::pair("nameRow", name), std::pair("emailRow", email)}) {
        const auto [text, format] = shown(row);
        // For the name that is the 10 leading characters, 490 of the W's and an ellipsis: 501
        // characters in all.
        QCOMPARE(text, whole.first(500) + QChar(0x2026));
        QCOMPARE(format, int(Qt::PlainText));
    }
    const QString pending = f.item(QStringLiteral("pendingEmailText"))->property("text").toString();
    // An address cut like the rows gives 21 + 501 + 52 = 574 characters with the sentence around
    // it, which fits under 600; an uncut one would exceed 10,000.
    QVERIFY2(pending.size() < 600, qPrintable(QString::number(pending.size())));
    QVERIFY(pending.startsWith(QStringLiteral("Confirmation sent to <b>x</b>eee")));
    f.shoot(QStringLiteral("settings-long-account"));
}

// Opens the dialog from the keyboard, leaves it with Escape and checks that no request was sent
// and the user is still signed in.
void SettingsViewTest::deleteAsksFirst()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    QVERIFY(f.show());
    f.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    // The count below is only meaningful once the screen's own loads are over, so the test waits
    // for the calendar status first.
    QTRY_VERIFY(f.model()->calendar()->hasStatus());
    const qsizetype before = f.fake.requestCount();
    f.item(QStringLiteral("deleteAccountButton"))->forceActiveFocus();
    QTest::keyClick(&f.view, Qt::Key_Space);
    // Looked up as a plain QObject, because a Qt Quick popup is not an item and item() would not
    // find it.
    auto *dialog = f.view.rootObject()->findChild<QObject *>(QStringLiteral("deleteAccountDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    f.shoot(QStringLiteral("settings-delete-dialog"));
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Gives a request sent on closing time to show up in the count.
    QTest::qWait(50);
    QCOMPARE(f.fake.requestCount(), before);
    QVERIFY(f.state->isSignedIn());
}

// A sheet opens on its first field; Escape closes an idle sheet with one press
// and leaves a sheet whose request runs open; Return in either password field
// sends the change.
void SettingsViewTest::accountSheetKeys()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    // The answer never comes, so a sent change stays in flight while Escape is tried.
    f.fake.answer("POST", "/account/change-password", Reply::stall());
    QVERIFY(f.show());
    f.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    auto *popup = f.view.rootObject()->findChild<QObject *>(QStringLiteral("accountSheet"));
    QVERIFY(popup);
    // Looks the field up anew on each call and gives null when it does not exist, so callers can
    // poll for it.
    const auto field
        = [&f](const char *name) { return f.view.rootObject()->findChild<QQuickItem *>(QLatin1String(name)); };
    // Opens the sheet the way a keyboard user does, and waits for "opened", which a popup sets
    // once its opening transition is done.
    const auto open = [&] {
        f.item(QStringLiteral("changePasswordButton"))->forceActiveFocus();
        QTest::keyClick(&f.view, Qt::Key_Space);
        QTRY_VERIFY(popup->property("opened").toBool());
    };

    open();
    QTRY_VERIFY(field("newPasswordField"));
    // The sheet opens on its first field.
    QTRY_VERIFY(field("currentPasswordField")->hasActiveFocus());
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());

    // One round for each field in which Return is pressed; both fields are filled in each round.
    for (const char *returnIn : {"currentPasswordField", "newPasswordField"}) {
        QTest::qWait(50);
        open();
        QTRY_VERIFY(field("newPasswordField"));
        field("currentPasswordField")->forceActiveFocus();
        // Iterating over a string literal also yields its terminating zero, which the check in the
        // loop skips.
        for (const char c : "old secret")
            if (c)
                QTest::keyClick(&f.view, c);
        field("newPasswordField")->forceActiveFocus();
        for (const char c : "new secret 1")
            if (c)
                QTest::keyClick(&f.view, c);
        // Requests add up over the rounds, so each round compares with its own starting count: 0
        // in the first, 1 in the second.
        const auto sent = [&f] {
            return std::count_if(f.fake.requests().cbegin(), f.fake.requests().cend(),
                [](const Request &r) { return r.apiPath() == "/account/change-password"; });
        };
        const auto before = sent();
        field(returnIn)->forceActiveFocus();
        QTest::keyClick(&f.view, Qt::Key_Return);
        QTRY_COMPARE(sent(), before + 1);

        // The request runs: Escape must not drop the sheet and its answer.
        QTest::keyClick(&f.view, Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY2(popup->property("visible").toBool(), returnIn);
        // Escape is ignored while the request runs, so the sheet is closed directly to leave a
        // fresh start for the next round.
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
}

// Presses the card's test button on a machine that denies system audio and expects the refusal as
// the result text, with the button usable again.
void SettingsViewTest::audioTestFromTheCard()
{
    ScreenFixture f;
    // A machine without system audio access, and an application chosen earlier.
    SettingsServices::Parts parts;
    parts.preferences = &f.preferences;
    parts.launchAtLogin = f.login.get();
    parts.urls = &f.urls;
    parts.canReadWindowTitles = [] { return true; };
    // Fake source and process table keep the test independent of the machine's real audio and
    // running programs.
    parts.makeCapture = [] {
        SystemAudioCapture::Environment env;
        env.makeSource = [] { return std::make_unique<platform::FakeSystemAudioSource>(); };
        env.resolver
            = std::make_shared<platform::ApplicationIdentityResolver>(std::make_shared<platform::FakeProcessTable>());
        // This refusal is what leads to the permissionDenied() text expected below.
        env.accessGranted = [] { return false; };
        return std::make_unique<SystemAudioCapture>(env);
    };
    // The assignment destroys the services installed by the fixture's constructor, so the new
    // pointer is installed right after, before any QML can ask for it.
    f.services = std::make_unique<SettingsServices>(std::move(parts));
    SingletonInstance<SettingsServices>::install(f.services.get());
    f.preferences.setValue(QStringLiteral("quillet.systemAudioCapture.enabled"), true);
    f.preferences.setValue(QStringLiteral("quillet.systemAudioCapture.targetBundleID"), QStringLiteral("zoom"));
    f.preferences.setValue(QStringLiteral("quillet.systemAudioCapture.targetName"), QStringLiteral("Zoom"));
    f.signInThroughRestore();
    f.seed();
    QVERIFY(f.show());
    QTRY_VERIFY(f.shown(QStringLiteral("audioTestButton")));
    QVERIFY(!f.shown(QStringLiteral("audioTestResult")));
    QVERIFY(!f.shown(QStringLiteral("audioTestHint")));
    // Emits the button's signal directly, without needing focus or an active window.
    QMetaObject::invokeMethod(f.item(QStringLiteral("audioTestButton")), "clicked");
    QTRY_VERIFY(f.shown(QStringLiteral("audioTestResult")));
    QCOMPARE(f.model()->audioTest()->result(), SystemAudioTestModel::Result::Failure);
    const QString shownText = f.item(QStringLiteral("audioTestResult"))->property("text").toString();
    QCOMPARE(shownText, CaptureError::permissionDenied().description());
    QVERIFY(f.item(QStringLiteral("audioTestButton"))->isEnabled());
    f.shoot(QStringLiteral("settings-audio-test"));
}

// On X11 the hint depends on whether titles can be read; on Wayland the same hint is expected
// either way.
void SettingsViewTest::meetingHintTellsWhatThisDesktopShows_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("titlesReadable");
    QTest::addColumn<QString>("hint"); // empty: none shown
    const QString x11 = QStringLiteral(
        "Meetings are found by their window titles in the X11 window list, and no window title can be read on "
        "this desktop, so no meeting is noticed.");
    const QString wayland = QStringLiteral(
        "Meetings are found by their window titles in the X11 window list. On a Wayland session only apps "
        "running through XWayland are in it: a meeting in a native Wayland window is not noticed.");
    QTest::newRow("x11, titles read") << false << true << QString();
    QTest::newRow("x11, no title read") << false << false << x11;
    QTest::newRow("wayland, titles of xwayland apps read") << true << true << wayland;
    QTest::newRow("wayland, no title read") << true << false << wayland;
}

// The hint under the meeting switch says what detection sees on this desktop
// and asks for nothing: no access to grant, nothing to relaunch.
void SettingsViewTest::meetingHintTellsWhatThisDesktopShows()
{
    QFETCH(bool, wayland);
    QFETCH(bool, titlesReadable);
    QFETCH(QString, hint);
    // Fakes the session type through the environment and restores it on leaving the slot, also
    // when a check fails. It is created before the fixture, so the services see the faked values
    // from the start and are gone before the real ones return.
    struct Session
    {
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        const QByteArray type = qgetenv("XDG_SESSION_TYPE");
        explicit Session(bool wayland)
        {
            // Removed in both cases, so XDG_SESSION_TYPE alone tells the sessions apart.
            qunsetenv("WAYLAND_DISPLAY");
            qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        }
        ~Session()
        {
            qputenv("WAYLAND_DISPLAY", display);
            qputenv("XDG_SESSION_TYPE", type);
            // qgetenv() gives an empty array for an unset variable, so an empty saved value means
            // unsetting it again.
            if (display.isEmpty())
                qunsetenv("WAYLAND_DISPLAY");
            if (type.isEmpty())
                qunsetenv("XDG_SESSION_TYPE");
        }
    } session(wayland);
    ScreenFixture f;
    SettingsServices::Parts parts;
    parts.preferences = &f.preferences;
    parts.launchAtLogin = f.login.get();
    parts.urls = &f.urls;
    parts.canReadWindowTitles = [titlesReadable] { return titlesReadable; };
    // Swapped and installed before show(), so the screen reads window titles through this row's
    // answer.
    f.services = std::make_unique<SettingsServices>(std::move(parts));
    SingletonInstance<SettingsServices>::install(f.services.get());
    f.signInThroughRestore();
    f.seed();
    QVERIFY(f.show());
    QTRY_VERIFY(f.shown(QStringLiteral("meetingDetectionToggle")));
    // Gives an empty string for a hidden hint, so "no hint" and a given text go through the same
    // comparison.
    const auto shownHint = [&] {
        return f.shown(QStringLiteral("windowTitleHint"))
            ? f.item(QStringLiteral("windowTitleHint"))->property("text").toString()
            : QString();
    };
    // The check of the window titles answers from a worker.
    QTRY_COMPARE(shownHint(), hint);
    // With detection off no hint shows.
    f.model()->local()->setMeetingDetectionEnabled(false);
    QTRY_COMPARE(shownHint(), QString());
}

// Provides main(), which creates the application object and runs the slots; it needs only the
// class declaration, so a slot may be defined below it.
QTEST_MAIN(SettingsViewTest)
// Five hundred words: only about a screenful of rows exist, and a change to
// one word leaves the other rows' delegates in place.
void SettingsViewTest::longVocabularyMakesOnlyTheRowsOnScreen()
{
    ScreenFixture f;
    f.signInThroughRestore();
    f.seed();
    // Words w0 to w499, of which w1 alone takes the given text. The two answers scripted in this
    // test therefore differ in a single word.
    const auto words = [](const QString &second) {
        QJsonArray out;
        for (int i = 0; i < 500; ++i)
            out.append(wordJson(QStringLiteral("w%1").arg(i), i == 1 ? second : QStringLiteral("Word %1").arg(i)));
        return out;
    };
    f.fake.answer("GET", "/settings/vocabulary", Reply::json(200, words(QStringLiteral("Quillet"))));
    QVERIFY(f.show());
    QTRY_COMPARE(f.model()->vocabulary()->words().size(), 500);
    // Maps word ids to the visible row items. The QPointer turns null when its row is destroyed,
    // which is how a rebuilt row is recognised later.
    const auto rows = [&] {
        QHash<QString, QPointer<QQuickItem>> out;
        for (QQuickItem *row : itemsInTree(f.view.rootObject(), QLatin1String("vocabularyWord"))) {
            if (row->isVisible())
                out.insert(row->property("wordId").toString(), row);
        }
        return out;
    };
    // Once the list has its full height, its rows stay put.
    QQuickItem *list = f.item(QStringLiteral("vocabularyWords"));
    QVERIFY(list);
    QTRY_COMPARE(list->height(), 320.0);
    QTRY_VERIFY(!rows().isEmpty());
    const QHash<QString, QPointer<QQuickItem>> before = rows();
    // One row per word would give 500. The bound is loose: at a height of 320, forty rows would be
    // 8 pixels each.
    QVERIFY2(before.size() < 40, qPrintable(QStringLiteral("%1 rows made").arg(before.size())));
    QVERIFY(before.contains(QStringLiteral("w1")));

    f.fake.answer("GET", "/settings/vocabulary", Reply::json(200, words(QStringLiteral("Quillet Desktop"))));
    f.model()->vocabulary()->loadLater();
    QTRY_COMPARE(f.model()->vocabulary()->words().at(1).word, QStringLiteral("Quillet Desktop"));
    // Read through the pointer taken before the reload, so the existing row itself has to pick up
    // the new word.
    QTRY_COMPARE(
        before.value(QStringLiteral("w1"))->property("shownWord").toString(), QStringLiteral("Quillet Desktop"));
    // A null pointer means the row was destroyed; the second check makes sure the id still belongs
    // to the same item and was not handed to another.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVERIFY2(it.value(), qPrintable(it.key() + QStringLiteral(": row rebuilt")));
        QCOMPARE(rows().value(it.key()), it.value());
    }
}

#include "tst_view.moc"
