// Custom vocabulary, integrations, the calendar connection and the data
// export against the fake service.
#include "SettingsTestSupport.h"
#include "service/HttpTransfer.h"

#include "settings/CalendarConnectionModel.h"
#include "settings/DataExportModel.h"
#include "settings/SettingsScreenModel.h"
#include "StallWatch.h"
#include "settings/IntegrationsModel.h"
#include "service/ScratchFolder.h"
#include "settings/VocabularyModel.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// Keeps the model's own order and any duplicates, so one comparison checks sorting and content
// together. Ids are dropped.
QStringList wordsOf(const VocabularyModel &m)
{
    QStringList out;
    for (const VocabularyWord &w : m.words())
        out << w.word;
    return out;
}

// Restores a session as it is built, so a test starts signed in with its own fake service and
// state. Declare it before the models: they are handed a raw pointer from f.state, and locals are
// destroyed in reverse order, so the model goes first.
struct Signed : SettingsFixture
{
    Signed() { signInThroughRestore(); }
};

/// The files waiting in the app's scratch folder.
QStringList scratchFiles()
{
    // QDir leaves hidden and system entries out by default. Asking for them makes a leftover
    // dotfile count too, so an empty list means that no file of any of these kinds is left.
    return QDir(ScratchFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Gives the permission bits of a file, or -1 when it cannot be read, which no real mode equals.
// The mask strips the file type: a regular file with st_mode 0100600 gives 0600.
int modeOf(const QString &path)
{
    // The word struct is needed here, because the function of the same name hides the type in C++.
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first. A slot
// whose name ends in _data fills a table, and the slot without that ending then runs once for each
// row. State is kept apart by building a fresh fixture in each test; the cache directory is what
// they share.
class SettingsSectionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Vocabulary
    void vocabularyAddTrimsSortsAndClears();
    void vocabularySortIsByCodePoint();
    void vocabularyBlankSendsNothing_data();
    void vocabularyBlankSendsNothing();
    void vocabularyFailuresKeepTextAndList();
    void vocabularyRemoveDropsEveryEntryWithTheId();
    void vocabularySecondPressWhileTheRequestRunsSendsNothing_data();
    void vocabularySecondPressWhileTheRequestRunsSendsNothing();
    // Integrations
    void integrationsFillFieldsFromTheFirstEntry();
    void integrationSaveBodies_data();
    void integrationSaveBodies();
    void integrationSaveRules();
    void integrationStatusFollowsSavesAndEdits();
    void integrationSaveReplacesOrAppends();
    void integrationDisconnect();
    void integrationsLoadFailureKeepsTheFields();
    // Calendar
    void calendarStatusLoads();
    void calendarConnect_data();
    void calendarConnect();
    void calendarDisconnect();
    // Export
    void exportWritesTheBodyUnchangedOffTheInterfaceThread();
    void exportFailures();
    void exportWaitsInAPrivateFileUntilTheDialogAnswers();
    void exportOutlivesItsScreen();
    void signingOutEndsTheExport_data();
    void signingOutEndsTheExport();

private:
    // Lives as long as the test object and removes its directory when destroyed. Since the tests
    // share it, a file that one of them leaves in the scratch folder would show up in the file
    // lists of a later one.
    QTemporaryDir m_cache;
};

void SettingsSectionsTest::initTestCase()
{
    // The scratch folder of the app is this test's own.
    QVERIFY(m_cache.isValid());
    // Has to come before the folder is first asked for, so that the path is worked out from the
    // temporary directory.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    // Proves that the override took hold. Without it the export tests would count files in the
    // user's real cache.
    QVERIFY(ScratchFolder::path().startsWith(m_cache.path()));
}

// Loading keeps the order the service sent, while adding sorts the whole list. Both are checked on
// the same model, so the change of order can be put down to the add.
void SettingsSectionsTest::vocabularyAddTrimsSortsAndClears()
{
    Signed f;
    f.fake.answer("GET", "/settings/vocabulary",
        Reply::json(200, QJsonArray {wordJson("1", "zebra"), wordJson("2", "Apple"), wordJson("3", "mango")}));
    VocabularyModel model(f.state.get());
    QCoro::waitFor(model.load());
    // The service's order, unsorted.
    QCOMPARE(wordsOf(model), (QStringList {"zebra", "Apple", "mango"}));

    f.fake.answer("POST", "/settings/vocabulary", Reply::json(201, wordJson("4", "Zoom")));
    // The blanks sit at both ends and include a tab; the request body below must hold the bare
    // "Zoom".
    model.setNewWord(QStringLiteral("  Zoom\t"));
    QVERIFY(model.canAdd());
    QCoro::waitFor(model.addWord());
    // The whole object is compared, so an extra key in the body would fail as well.
    QCOMPARE(f.fake.lastRequest().json().toObject(), (QJsonObject {{"word", "Zoom"}}));
    // Plain code-point order: capitals before small letters.
    QCOMPARE(wordsOf(model), (QStringList {"Apple", "Zoom", "mango", "zebra"}));
    QVERIFY(model.newWord().isEmpty());
    QVERIFY(model.error().isEmpty());
}

// Tells three possible orders apart: by UTF-16 unit, by raw code point, and by code point after
// composing. The expected list fits the last one alone.
void SettingsSectionsTest::vocabularySortIsByCodePoint()
{
    Signed f;
    // In UTF-16 this is the pair D835 DC00. Compared unit by unit, D835 would come before FF21 and
    // place it ahead of the wide A; compared as code points, 1D400 is greater than FF21 and it
    // comes last.
    const QString mathA = QString::fromUcs4(U"\U0001D400");
    const QString wideA = QStringLiteral("\uFF21");
    // Two code points, starting with a plain e (0x65). Compared uncomposed it would come before
    // "fig" (0x66); composed it is 0xE9 and comes after.
    const QString decomposed = QStringLiteral("e\u0301");
    // Equal to the decomposed spelling once both are composed, so the expected order of the two
    // rests on the sort being stable: id 3 was listed before id 4.
    const QString composed = QStringLiteral("\u00E9");
    f.fake.answer("GET", "/settings/vocabulary",
        Reply::json(200,
            QJsonArray {wordJson("1", mathA), wordJson("2", wideA), wordJson("3", decomposed), wordJson("4", composed),
                wordJson("6", QStringLiteral("e\u0301clair")), wordJson("7", QStringLiteral("fig"))}));
    // A load alone does not sort, so a word is added to bring the sort about.
    f.fake.answer("POST", "/settings/vocabulary", Reply::json(201, wordJson("5", "b")));
    VocabularyModel model(f.state.get());
    QCoro::waitFor(model.load());
    model.setNewWord(QStringLiteral("b"));
    QCoro::waitFor(model.addWord());
    // Beyond U+FFFF comes after the end of the first plane; the two spellings of é tie and keep their order;
    // composed, as the templates' keys are, "éclair" (U+00E9) follows "fig".
    QCOMPARE(wordsOf(model),
        (QStringList {"b", QStringLiteral("fig"), decomposed, composed, QStringLiteral("e\u0301clair"), wideA, mathA}));
}

void SettingsSectionsTest::vocabularyBlankSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces and tab") << QStringLiteral("  \t ");
    // Neither character is ASCII white space, so a trim that knows just spaces and tabs would let
    // this row through.
    QTest::newRow("no-break space") << QStringLiteral("\u00a0\u2003");
}

void SettingsSectionsTest::vocabularyBlankSendsNothing()
{
    QFETCH(QString, text);
    Signed f;
    VocabularyModel model(f.state.get());
    model.setNewWord(text);
    QVERIFY(!model.canAdd());
    // Drops whatever signing in has sent, so the count below covers the add alone.
    f.fake.clearRequests();
    // Called although canAdd() is false: addWord() must check for blank text itself and not rely
    // on a disabled button.
    QCoro::waitFor(model.addWord());
    QCOMPARE(f.fake.requestCount(), 0);
    // Blank input is left as typed, not cleared the way a stored word is.
    QCOMPARE(model.newWord(), text);
}

// Goes through two kinds of failure, a status the service sends and a connection that drops. Both
// must leave the list and the typed text alone and set a message that the next success clears.
void SettingsSectionsTest::vocabularyFailuresKeepTextAndList()
{
    Signed f;
    f.fake.answer("GET", "/settings/vocabulary", Reply::json(200, QJsonArray {wordJson("1", "Quillet")}));
    VocabularyModel model(f.state.get());
    QCoro::waitFor(model.load());

    // The service's own wording, "Word already exists", is not shown; the model puts its fixed
    // text in place of it.
    f.fake.answer("POST", "/settings/vocabulary", Reply::error(409, "Word already exists"));
    model.setNewWord(QStringLiteral("Quillet"));
    QCoro::waitFor(model.addWord());
    QCOMPARE(model.error(), VocabularyModel::addFailedText);
    QCOMPARE(model.newWord(), QStringLiteral("Quillet"));
    QCOMPARE(wordsOf(model), QStringList {"Quillet"});

    // No status arrives at all here, so the model must treat a lost connection like a refusal and
    // keep the word.
    f.fake.answer("DELETE", "/settings/vocabulary/:id", Reply::drop());
    QCoro::waitFor(model.removeWord(model.words().constFirst()));
    QCOMPARE(model.error(), QStringLiteral("Couldn't remove \"Quillet\". Try again."));
    QCOMPARE(wordsOf(model), QStringList {"Quillet"});

    // A later success clears the text.
    f.fake.answer("POST", "/settings/vocabulary", Reply::json(201, wordJson("2", "Ada")));
    model.setNewWord(QStringLiteral("Ada"));
    QCoro::waitFor(model.addWord());
    QVERIFY(model.error().isEmpty());
}

void SettingsSectionsTest::vocabularyRemoveDropsEveryEntryWithTheId()
{
    Signed f;
    // Two entries share the id "a/b" with another between them. Removing by position or stopping
    // at the first match would leave "z" behind.
    f.fake.answer("GET", "/settings/vocabulary",
        Reply::json(200, QJsonArray {wordJson("a/b", "x"), wordJson("2", "y"), wordJson("a/b", "z")}));
    f.fake.answer("DELETE", "/settings/vocabulary/:id", Reply::empty(204));
    VocabularyModel model(f.state.get());
    QCoro::waitFor(model.load());
    // This variant hands back nothing to wait on, so the result is polled for on the next line.
    model.removeWordLater(QStringLiteral("a/b"));
    QTRY_COMPARE(wordsOf(model), QStringList {"y"});
    // The id is one path segment, never a path of its own.
    QCOMPARE(f.fake.lastRequest().apiPath(), QByteArray("/settings/vocabulary/a%2Fb"));
}

// A second Return, Add or Remove while the request runs sends nothing; what
// was typed into the field meanwhile stays once the word is in.
void SettingsSectionsTest::vocabularySecondPressWhileTheRequestRunsSendsNothing_data()
{
    QTest::addColumn<bool>("add");
    QTest::newRow("word") << true;
    QTest::newRow("remove") << false;
}

void SettingsSectionsTest::vocabularySecondPressWhileTheRequestRunsSendsNothing()
{
    QFETCH(bool, add);
    Signed f;
    f.fake.answer("GET", "/settings/vocabulary", Reply::json(200, QJsonArray {wordJson("1", "Quillet")}));
    VocabularyModel model(f.state.get());
    QCoro::waitFor(model.load());
    f.fake.clearRequests();
    // Serves as a latch: the fake holds its answer until this object is destroyed. That makes the
    // length of the request the test's choice and not a matter of timing.
    auto held = std::make_unique<QObject>();
    f.fake.answer(add ? "POST" : "DELETE",
        add ? QStringLiteral("/settings/vocabulary") : QStringLiteral("/settings/vocabulary/:id"),
        (add ? Reply::json(201, wordJson("2", "Ada")) : Reply::empty(204)).heldUntil(held.get()));
    const auto press = [&] {
        if (add)
            model.addWordLater();
        else
            model.removeWordLater(QStringLiteral("1"));
    };
    // Set in both rows. When adding it is the word sent; when removing it is unrelated text that
    // must come through untouched.
    model.setNewWord(QStringLiteral("Ada"));
    press();
    // The second press has to fall while the first request is known to be under way, so wait until
    // the fake has received it.
    QVERIFY(f.fake.waitForRequests(1));
    // Typed on while the request runs.
    model.setNewWord(QStringLiteral("Ada Lovelace"));
    press();
    // Destroying the latch lets the held answer go out.
    held.reset();
    QTRY_COMPARE(wordsOf(model), add ? (QStringList {"Ada", "Quillet"}) : QStringList {});
    // Nothing under way: every request sent is in what the fake holds.
    QTRY_VERIFY(HttpTransfer::exchangesBegun() == HttpTransfer::exchangesEnded());
    // Compared once no exchange is running, so a second request would have been recorded by now
    // and would appear as an extra entry.
    QCOMPARE(f.calls(),
        QStringList {
            add ? QStringLiteral("POST /settings/vocabulary") : QStringLiteral("DELETE /settings/vocabulary/1")});
    QVERIFY(model.error().isEmpty());
    // When the add succeeds, just the part that was sent leaves the field: "Ada" is taken from the
    // front of "Ada Lovelace", and " Lovelace" stays with its leading space. A removal does not
    // touch the field.
    QCOMPARE(model.newWord(), add ? QStringLiteral(" Lovelace") : QStringLiteral("Ada Lovelace"));
}

void SettingsSectionsTest::integrationsFillFieldsFromTheFirstEntry()
{
    Signed f;
    // Notion is listed twice with different tokens, which shows which entry fills the fields: the
    // first, even though it is not enabled. The webhook has no secret and Slack is absent, so
    // those fields must stay empty.
    f.fake.answer("GET", "/settings/integrations",
        Reply::json(200,
            QJsonArray {integrationJson("notion", {{"token", "secret_1"}, {"database_id", "db1"}}, false),
                integrationJson("notion", {{"token", "secret_2"}}),
                integrationJson("webhook", {{"url", "https://hooks.example/1"}}),
                integrationJson("teams", {{"url", "x"}})}));
    IntegrationsModel model(f.state.get());
    QCoro::waitFor(model.load());
    QCOMPARE(model.notionToken(), QStringLiteral("secret_1"));
    QCOMPARE(model.notionDatabaseId(), QStringLiteral("db1"));
    QCOMPARE(model.webhookUrl(), QStringLiteral("https://hooks.example/1"));
    QVERIFY(model.webhookSecret().isEmpty());
    QVERIFY(model.slackUrl().isEmpty());
    // Listed with enabled false still counts as connected; unknown kinds are ignored.
    QCOMPARE(model.connectedKinds(), (QStringList {"notion", "webhook"}));
}

void SettingsSectionsTest::integrationSaveBodies_data()
{
    // The fields are listed in the order the test hands them to the setters: for Notion the token
    // and then the database id, for the webhook the address and then the secret.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QJsonObject>("body");
    QTest::newRow("slack") << "slack" << QStringList {" https://hooks.slack.com/x "}
                           << QJsonObject {{"webhook_url", "https://hooks.slack.com/x"}, {"enabled", true}};
    QTest::newRow("notion") << "notion" << QStringList {"secret_t\t", " db"}
                            << QJsonObject {{"token", "secret_t"}, {"database_id", "db"}, {"enabled", true}};
    QTest::newRow("webhook with secret") << "webhook" << QStringList {"https://h/1", " s3 "}
                                         << QJsonObject {{"url", "https://h/1"}, {"secret", "s3"}, {"enabled", true}};
    // A secret of blanks must leave the key out altogether, not send it as an empty string.
    QTest::newRow("webhook, blank secret left out")
        << "webhook" << QStringList {"https://h/1", "   "} << QJsonObject {{"url", "https://h/1"}, {"enabled", true}};
    QTest::newRow("hubspot") << "hubspot" << QStringList {"pat-1"}
                             << QJsonObject {{"access_token", "pat-1"}, {"enabled", true}};
}

void SettingsSectionsTest::integrationSaveBodies()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, fields);
    QFETCH(QJsonObject, body);
    Signed f;
    IntegrationsModel model(f.state.get());
    if (kind == u"slack") {
        model.setSlackUrl(fields.at(0));
    } else if (kind == u"notion") {
        model.setNotionToken(fields.at(0));
        model.setNotionDatabaseId(fields.at(1));
    } else if (kind == u"webhook") {
        model.setWebhookUrl(fields.at(0));
        model.setWebhookSecret(fields.at(1));
    } else {
        // Takes any kind not named above, so a row for a further kind needs a branch of its own or
        // its text lands in the HubSpot field.
        model.setHubspotToken(fields.at(0));
    }
    // The answer repeats the kind so that it counts as a stored integration; the save would fail
    // otherwise, though the request would look the same.
    f.fake.answer("PUT", "/settings/integrations/:kind", Reply::json(200, integrationJson(kind, {})));
    QCoro::waitFor(model.save(kind));
    const Request r = f.fake.lastRequest();
    QCOMPARE(r.method, QByteArray("PUT"));
    QCOMPARE(r.apiPath(), QByteArray("/settings/integrations/" + kind.toLatin1()));
    // Compares the complete body, so a key that should have been left out is caught as well as a
    // missing or untrimmed value.
    QCOMPARE(r.json().toObject(), body);
    // The fields keep what was typed.
    if (kind == u"slack")
        QCOMPARE(model.slackUrl(), fields.at(0));
}

void SettingsSectionsTest::integrationSaveRules()
{
    Signed f;
    IntegrationsModel model(f.state.get());
    QVERIFY(model.saveableKinds().isEmpty());
    // Blanks do not count as filled in, so Slack must be missing from the list below.
    model.setSlackUrl(QStringLiteral("   "));
    model.setNotionToken(QStringLiteral("secret_x"));
    model.setWebhookUrl(QStringLiteral("https://h/1"));
    // Notion needs both fields; the webhook secret is optional.
    QCOMPARE(model.saveableKinds(), QStringList {"webhook"});
    model.setNotionDatabaseId(QStringLiteral("db"));
    QCOMPARE(model.saveableKinds(), (QStringList {"notion", "webhook"}));

    // While one row saves, no row can save or disconnect.
    f.fake.answer("PUT", "/settings/integrations/:kind", Reply::json(200, integrationJson("webhook", {})).after(100ms));
    // The coroutine runs up to its first wait before it returns, so the saving state can be
    // checked on the next line without running the event loop.
    auto task = model.save(QStringLiteral("webhook"));
    QCOMPARE(model.saving(), QStringLiteral("webhook"));
    QVERIFY(model.saveableKinds().isEmpty());
    // The event loop has not run since the save began, so its request is recorded after this point
    // and still appears in the final list.
    f.fake.clearRequests();
    // Notion has both its fields filled, so the running save is what must stop it from saving.
    // Both calls finish without sending, well inside the 100 ms the webhook answer takes.
    QCoro::waitFor(model.disconnectIntegration(QStringLiteral("notion")));
    QCoro::waitFor(model.save(QStringLiteral("notion")));
    // Waits for the first save to end; the task can be moved but not copied.
    QCoro::waitFor(std::move(task));
    QCOMPARE(f.calls(), QStringList {"PUT /settings/integrations/webhook"});
    QVERIFY(model.saving().isEmpty());
}

void SettingsSectionsTest::integrationStatusFollowsSavesAndEdits()
{
    Signed f;
    IntegrationsModel model(f.state.get());
    model.setSlackUrl(QStringLiteral("https://hooks.slack.com/a"));
    model.setHubspotToken(QStringLiteral("pat-1"));
    f.fake.answer("PUT", "/settings/integrations/slack", Reply::json(200, integrationJson("slack", {})));
    f.fake.answer("PUT", "/settings/integrations/hubspot", Reply::error(400, "bad token"));
    // A success status whose body is not a stored integration is no success.
    model.setWebhookUrl(QStringLiteral("https://hooks.example/1"));
    // The object has neither a kind nor a config, so the status 200 must not be enough to show the
    // row as saved.
    f.fake.answer("PUT", "/settings/integrations/webhook", Reply::json(200, QJsonObject {{"enabled", true}}));
    // The saves are awaited one after another because a running save blocks the others.
    QCoro::waitFor(model.save(QStringLiteral("slack")));
    QCoro::waitFor(model.save(QStringLiteral("hubspot")));
    QCoro::waitFor(model.save(QStringLiteral("webhook")));
    QCOMPARE(model.status().value(QStringLiteral("slack")), IntegrationsModel::savedText);
    QCOMPARE(model.status().value(QStringLiteral("hubspot")), IntegrationsModel::saveFailedText);
    QCOMPARE(model.status().value(QStringLiteral("webhook")), IntegrationsModel::saveFailedText);
    QCOMPARE(model.connectedKinds(), QStringList {QStringLiteral("slack")});
    QCOMPARE(model.webhookUrl(), QStringLiteral("https://hooks.example/1"));
    // "Saved ✓" stays pressable and saves again.
    QVERIFY(model.saveableKinds().contains(QStringLiteral("slack")));

    // Editing one row resets its own label only.
    model.setHubspotToken(QStringLiteral("pat-12"));
    // The entry is gone from the map, not merely set to an empty text.
    QVERIFY(!model.status().contains(QStringLiteral("hubspot")));
    QCOMPARE(model.status().value(QStringLiteral("slack")), IntegrationsModel::savedText);
}

// Saving a listed kind replaces its first entry in place; saving a kind not yet listed adds one at
// the end.
void SettingsSectionsTest::integrationSaveReplacesOrAppends()
{
    Signed f;
    f.fake.answer("GET", "/settings/integrations",
        Reply::json(200,
            QJsonArray {integrationJson("slack", {{"webhook_url", "old1"}}),
                integrationJson("slack", {{"webhook_url", "old2"}})}));
    IntegrationsModel model(f.state.get());
    QCoro::waitFor(model.load());
    // The answer names another kind: the row's kind decides what is replaced.
    f.fake.answer(
        "PUT", "/settings/integrations/slack", Reply::json(200, integrationJson("SLACK", {{"webhook_url", "new"}})));
    QCoro::waitFor(model.save(QStringLiteral("slack")));
    // Still two: the answer took the place of "old1" and did not become a third entry under the
    // name "SLACK". The second Slack entry keeps "old2".
    QCOMPARE(model.integrations().size(), 2);
    QCOMPARE(model.integrations().at(0).config.value(QStringLiteral("webhook_url")), QStringLiteral("new"));
    QCOMPARE(model.integrations().at(1).config.value(QStringLiteral("webhook_url")), QStringLiteral("old2"));
    // The answer's config is not copied back into the field.
    QCOMPARE(model.slackUrl(), QStringLiteral("old1"));

    model.setHubspotToken(QStringLiteral("pat"));
    f.fake.answer("PUT", "/settings/integrations/hubspot", Reply::json(200, integrationJson("hubspot", {})));
    QCoro::waitFor(model.save(QStringLiteral("hubspot")));
    QCOMPARE(model.integrations().size(), 3);
    // Position 2 is the end of the list, after the two Slack entries.
    QCOMPARE(model.integrations().at(2).kind, QStringLiteral("hubspot"));
}

// A failed disconnect must leave the row as it was; one that succeeds must clear its fields, its
// label and all its entries, along with the message from the earlier failure.
void SettingsSectionsTest::integrationDisconnect()
{
    Signed f;
    f.fake.answer("GET", "/settings/integrations",
        Reply::json(200,
            QJsonArray {integrationJson("webhook", {{"url", "https://h/1"}, {"secret", "s"}}),
                integrationJson("notion", {{"token", "t"}, {"database_id", "d"}}),
                integrationJson("webhook", {{"url", "https://h/2"}})}));
    IntegrationsModel model(f.state.get());
    QCoro::waitFor(model.load());

    f.fake.answer("DELETE", "/settings/integrations/notion", Reply::error(500, "down"));
    QCoro::waitFor(model.disconnectIntegration(QStringLiteral("notion")));
    // The message uses the display name "Notion", not the kind "notion" that is sent in the path.
    QCOMPARE(model.deleteError(), QStringLiteral("Couldn't disconnect Notion. Try again."));
    QCOMPARE(model.notionToken(), QStringLiteral("t"));
    QVERIFY(model.connectedKinds().contains(QStringLiteral("notion")));

    // The failed save gives the webhook row a label, and the edit gives it text that was not
    // loaded. Without them the checks after the disconnect could not show that both are reset.
    model.setWebhookUrl(QStringLiteral("https://h/3"));
    f.fake.answer("PUT", "/settings/integrations/webhook", Reply::error(500, "down"));
    QCoro::waitFor(model.save(QStringLiteral("webhook")));
    f.fake.answer("DELETE", "/settings/integrations/webhook", Reply::empty(204));
    QCoro::waitFor(model.disconnectIntegration(QStringLiteral("webhook")));
    // Both webhook entries go, both fields empty, the row's label resets, and
    // the other row's failure text is cleared.
    QCOMPARE(model.connectedKinds(), QStringList {"notion"});
    // Three entries were loaded and two of them were webhooks, so Notion is left.
    QCOMPARE(model.integrations().size(), 1);
    QVERIFY(model.webhookUrl().isEmpty());
    QVERIFY(model.webhookSecret().isEmpty());
    QVERIFY(!model.status().contains(QStringLiteral("webhook")));
    QVERIFY(model.deleteError().isEmpty());
    QVERIFY(model.saving().isEmpty());
}

void SettingsSectionsTest::integrationsLoadFailureKeepsTheFields()
{
    Signed f;
    // The status is 200, but config is a string where an object is expected. The load must fail as
    // a whole and not take in part of the entry.
    f.fake.answer("GET", "/settings/integrations",
        Reply::json(200, QJsonArray {QJsonObject {{"kind", "slack"}, {"enabled", true}, {"config", "x"}}}));
    IntegrationsModel model(f.state.get());
    // Typed before the load, so a failed load that emptied the fields would show.
    model.setSlackUrl(QStringLiteral("typed"));
    QCoro::waitFor(model.load());
    QCOMPARE(model.slackUrl(), QStringLiteral("typed"));
    QVERIFY(model.connectedKinds().isEmpty());
    QCOMPARE(model.loadError(), QStringLiteral("Couldn't load your integrations."));
}

void SettingsSectionsTest::calendarStatusLoads()
{
    Signed f;
    CalendarConnectionModel model(f.state.get(), &f.urls);
    // The card stays hidden until a first answer, or a first failure, is in.
    QVERIFY(!model.cardShown());
    // A one-time answer serves a single request, so each load below meets the reply set just
    // before it.
    f.fake.answerOnce("GET", "/calendar/status", Reply::error(503, "down"));
    QCoro::waitFor(model.loadStatus());
    // After a failed first load the card shows but has no status, which keeps "unknown" apart from
    // "not connected".
    QVERIFY(model.cardShown());
    QVERIFY(!model.hasStatus());

    // Not configured hides the card, whatever "connected" says.
    f.fake.answerOnce("GET", "/calendar/status", Reply::json(200, calendarJson(false, true)));
    QCoro::waitFor(model.loadStatus());
    QVERIFY(!model.cardShown());

    f.fake.answerOnce("GET", "/calendar/status", Reply::json(200, calendarJson(true, true)));
    QCoro::waitFor(model.loadStatus());
    QVERIFY(model.cardShown());
    QVERIFY(model.connected());
    // A status read again follows the service: disconnected in the browser, then connected.
    f.fake.answerOnce("GET", "/calendar/status", Reply::json(200, calendarJson(true, false)));
    QCoro::waitFor(model.loadStatus());
    QVERIFY(!model.connected());
    f.fake.answerOnce("GET", "/calendar/status", Reply::json(200, calendarJson(true, true)));
    QCoro::waitFor(model.loadStatus());
    QVERIFY(model.connected());

    // A failed reload keeps the last known state.
    f.fake.answerOnce("GET", "/calendar/status", Reply::drop());
    QCoro::waitFor(model.loadStatus());
    // A failed load is reported through its own flag; error() stays empty, as the last check here
    // confirms.
    QVERIFY(model.statusLoadFailed());
    QVERIFY(model.connected());
    QVERIFY(model.error().isEmpty());
}

void SettingsSectionsTest::calendarConnect_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("opened");
    QTest::newRow("opens the page") << Reply::json(200, QJsonObject {{"url", "https://accounts.example/o?x=1"}})
                                    << QString() << true;
    QTest::newRow("empty address") << Reply::json(200, QJsonObject {{"url", ""}})
                                   << CalendarConnectionModel::openFailedText << false;
    // The address is well formed but is not a web address. It must be turned down before it
    // reaches the opener, with the same message as an empty one.
    QTest::newRow("not a web page") << Reply::json(200, QJsonObject {{"url", "file:///etc/passwd"}})
                                    << CalendarConnectionModel::openFailedText << false;
    QTest::newRow("refused") << Reply::error(500, "down") << CalendarConnectionModel::connectFailedText << false;
}

void SettingsSectionsTest::calendarConnect()
{
    QFETCH(Reply, reply);
    QFETCH(QString, error);
    QFETCH(bool, opened);
    Signed f;
    // The fixture's opener records addresses in f.urls.opened, so the test can see what would have
    // been opened.
    CalendarConnectionModel model(f.state.get(), &f.urls);
    // The delay keeps the request running long enough for busy() to be seen as true.
    f.fake.answer("GET", "/calendar/connect", reply.after(50ms));
    auto task = model.connectCalendar();
    QVERIFY(model.busy());
    QCoro::waitFor(std::move(task));
    QVERIFY(!model.busy());
    QCOMPARE(model.error(), error);
    QCOMPARE(f.urls.opened.size(), opened ? 1 : 0);
    // The list is empty in the failing rows, and constFirst() must not be called on an empty list.
    if (opened)
        QCOMPARE(f.urls.opened.constFirst(), QUrl(QStringLiteral("https://accounts.example/o?x=1")));
}

// Disconnecting takes two requests, the DELETE and then a fresh status read, and the model shows
// what that read says. The three attempts fail at the first step, fail at the second, and then
// succeed.
void SettingsSectionsTest::calendarDisconnect()
{
    Signed f;
    CalendarConnectionModel model(f.state.get(), &f.urls);
    f.fake.answer("GET", "/calendar/status", Reply::json(200, calendarJson(true, true)));
    QCoro::waitFor(model.loadStatus());

    // A refused disconnect changes nothing.
    f.fake.answerOnce("DELETE", "/calendar/disconnect", Reply::error(500, "down"));
    QCoro::waitFor(model.disconnectCalendar());
    QVERIFY(model.connected());

    // Disconnected, but the status read after it fails: the failure text, still "Connected";
    // the calendar is gone all the same.
    f.fake.answer("DELETE", "/calendar/disconnect", Reply::empty(204));
    // Used ahead of the standing answer set at the top of the test, which would otherwise say
    // "connected" and hide the failure.
    f.fake.answerOnce("GET", "/calendar/status", Reply::error(500, "down"));
    QCoro::waitFor(model.disconnectCalendar());
    QCOMPARE(model.error(), CalendarConnectionModel::disconnectFailedText);
    QVERIFY(model.connected());
    // The failed read belongs to the disconnect, so it shows as the disconnect's error and not as
    // a failed status load.
    QVERIFY(!model.statusLoadFailed());

    // The next attempt clears the text as it starts; success shows the new status.
    f.fake.answer("GET", "/calendar/status", Reply::json(200, calendarJson(true, false)));
    QCoro::waitFor(model.disconnectCalendar());
    QVERIFY(model.error().isEmpty());
    QVERIFY(!model.connected());
    QVERIFY(model.cardShown());
    QVERIFY(!model.busy());
}

void SettingsSectionsTest::exportWritesTheBodyUnchangedOffTheInterfaceThread()
{
    Signed f;
    // The length is given because the text holds a zero byte: 16 characters, then 00 and FF, make
    // 18. Without it the array would end after 16 bytes. FF is not valid UTF-8 either, so a detour
    // through text or JSON would change the body.
    const QByteArray body("not json at all \x00\xff", 18);
    f.fake.answer("POST", "/account/export", Reply::raw(200, body, "application/octet-stream"));
    DataExportModel model(f.state.get());
    QSignalSpy asked(&model, &DataExportModel::saveLocationRequested);
    QCoro::waitFor(model.exportData());
    QCOMPARE(asked.count(), 1);
    // The signal carries the suggested file name for the dialog.
    QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("quillet-export.json"));
    // The export runs until the dialog is answered.
    QVERIFY(model.isExporting());
    const QString path = f.dir.filePath(QStringLiteral("mine.json"));
    // Makes the final move slow on purpose, so that doing it on the interface thread would show up
    // as a stall.
    model.setFileMover(test::slowFileMover());
    // Waiting here keeps the event loop turning while the save runs, and the longest gap is what
    // gets measured, in milliseconds.
    const double stall = test::longestStallWhile([&] { QCoro::waitFor(model.save(QUrl::fromLocalFile(path))); });
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    QVERIFY(!model.isExporting());
    QVERIFY(model.error().isEmpty());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), body);
}

// One model goes through the failures in turn, so each step also shows that the one before left it
// able to export again.
void SettingsSectionsTest::exportFailures()
{
    Signed f;
    DataExportModel model(f.state.get());
    QSignalSpy asked(&model, &DataExportModel::saveLocationRequested);

    // An answer announcing far more than it sends: nothing is set aside for
    // the announced length, and the short body is no export.
    f.fake.answerOnce(
        "POST", "/account/export", Reply::dropMidBody(200, "{\"rec", 5).header("Content-Length", "10000000000000"));
    // Five bytes arrive out of an announced ten trillion before the connection drops. The export
    // must fail without asking for a place to save.
    QCoro::waitFor(model.exportData());
    QCOMPARE(model.error(), DataExportModel::failedText);
    QVERIFY(!model.isExporting());
    QCOMPARE(asked.count(), 0);
    // Polled, since the partial file may be removed shortly after the export itself has ended.
    QTRY_COMPARE(scratchFiles(), QStringList());

    // Cancelling the dialog after an earlier failure leaves no message and no file.
    f.fake.answer("POST", "/account/export", Reply::raw(200, "{}", "application/json"));
    QCoro::waitFor(model.exportData());
    // Starting a new export has cleared the message of the failed one.
    QVERIFY(model.error().isEmpty());
    model.cancelSave();
    QVERIFY(!model.isExporting());
    QVERIFY(model.error().isEmpty());

    // A file that cannot be written reports the failure.
    QCoro::waitFor(model.exportData());
    // The folders in this path do not exist, so the target cannot be created. The waiting file
    // must still go from the scratch folder.
    QCoro::waitFor(model.save(QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("missing/dir/x.json")))));
    QCOMPARE(model.error(), DataExportModel::failedText);
    QVERIFY(!model.isExporting());
    QTRY_COMPARE(scratchFiles(), QStringList());

    // Only a file on this computer is written to.
    QCoro::waitFor(model.exportData());
    // A web address must be turned down with the usual failure text, and the model must not stay
    // busy.
    QCoro::waitFor(model.save(QUrl(QStringLiteral("https://example.com/x.json"))));
    QCOMPARE(model.error(), DataExportModel::failedText);
    QVERIFY(!model.isExporting());
}

// Supplies main() with an application object and runs the slots. The test methods defined below
// still belong to the run, because the class above declares them.
QTEST_MAIN(SettingsSectionsTest)
// The export waits for its dialog in a private file of the app's scratch
// folder, not in memory; a second press meanwhile does nothing; cancelling
// removes the file.
void SettingsSectionsTest::exportWaitsInAPrivateFileUntilTheDialogAnswers()
{
    Signed f;
    // Over 2 MiB, 2097170 bytes in all, so the size check below tells a complete file from one
    // that holds just a first chunk.
    const QByteArray body = QByteArray("{\"recordings\": [") + QByteArray(2 * 1024 * 1024, ' ') + "]}";
    f.fake.answer("POST", "/account/export", Reply::raw(200, body, "application/json"));
    DataExportModel model(f.state.get());
    QCoro::waitFor(model.exportData());
    QVERIFY(model.isExporting());
    QCOMPARE(scratchFiles().size(), 1);
    const QString waiting = QDir(ScratchFolder::path()).filePath(scratchFiles().constFirst());
    // The full body is on disk before the dialog is answered.
    QCOMPARE(QFileInfo(waiting).size(), body.size());
    // Readable and writable by the owner alone, as the file holds the account's data.
    QCOMPARE(modeOf(waiting), 0600);
    // Returns without sending, since the first export is still waiting for its dialog.
    QCoro::waitFor(model.exportData());
    // The record was not cleared after signing in, so this one call is counted instead of
    // comparing the whole list.
    QCOMPARE(f.calls().count(QStringLiteral("POST /account/export")), 1);

    model.cancelSave();
    QVERIFY(!model.isExporting());
    QTRY_COMPARE(scratchFiles(), QStringList());
    QVERIFY(model.error().isEmpty());
}

// Ownership of the export model depends on its state: an idle one goes with its screen, while a
// running one lives on until its file is saved and is then deleted.
void SettingsSectionsTest::exportOutlivesItsScreen()
{
    Signed f;
    const QByteArray body("{\"recordings\": []}");
    // The delay leaves time to close the screen while the answer is still on its way.
    f.fake.answer("POST", "/account/export", Reply::raw(200, body, "application/json").after(200ms));
    // Watched on the app state and not on the screen, because the screen is gone by the time the
    // export is ready.
    QSignalSpy ready(f.state.get(), &AppState::dataExportReadyToSave);

    // A screen left while nothing is exported takes its export model with it.
    auto idle = std::make_unique<SettingsScreenModel>(f.state.get(), f.services.get());
    // A QPointer turns null when its object is deleted, which lets the test follow the model
    // without owning it.
    QPointer<DataExportModel> unused = idle->dataExport();
    idle.reset();
    QVERIFY(!unused);

    // A screen left mid-export: the export arrives, is offered to the window
    // and is saved; then it goes.
    auto screen = std::make_unique<SettingsScreenModel>(f.state.get(), f.services.get());
    QPointer<DataExportModel> running = screen->dataExport();
    running->exportDataLater();
    // Leave the screen once the request has really gone out; before that the model might still
    // count as idle and go with it.
    QTRY_VERIFY(f.calls().contains(QStringLiteral("POST /account/export")));
    screen.reset();
    QVERIFY(running);
    QVERIFY(ready.wait());
    // The signal hands over the model itself, so its receiver can answer the dialog without the
    // screen.
    QCOMPARE(ready.at(0).at(0).value<QObject *>(), running.data());
    const QString path = f.dir.filePath(QStringLiteral("after-leaving.json"));
    running->saveTo(QUrl::fromLocalFile(path));
    // Deletion follows the finished save, so the file is complete when it is read below.
    QTRY_VERIFY(!running);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), body);
}

// Signing out ends an export that outlived its screen, whether its answer is
// still on the way or waits for the dialog: nothing stays busy, and the
// account's data leaves the scratch folder.
void SettingsSectionsTest::signingOutEndsTheExport_data()
{
    // Names the moment at which the session ends: "sent" before the answer arrives, "answered"
    // once the file waits in the scratch folder, and "refused" when the answer itself is a 401.
    QTest::addColumn<QString>("when");
    QTest::newRow("answer on the way") << "sent";
    QTest::newRow("waiting for the dialog") << "answered";
    // The service refuses the session: the app signs out, which ends the export.
    QTest::newRow("session refused") << "refused";
}

void SettingsSectionsTest::signingOutEndsTheExport()
{
    QFETCH(QString, when);
    Signed f;
    if (when == QLatin1String("refused")) {
        f.fake.answer("POST", "/account/export", Reply::error(401, "Not authenticated"));
    } else {
        // In the "sent" row the 400 ms delay keeps the answer out until after the sign-out; in the
        // "answered" row it comes at once.
        f.fake.answer("POST", "/account/export",
            Reply::raw(200, "{\"recordings\": []}", "application/json").after(when == "sent" ? 400ms : 0ms));
    }
    QSignalSpy ready(f.state.get(), &AppState::dataExportReadyToSave);
    auto screen = std::make_unique<SettingsScreenModel>(f.state.get(), f.services.get());
    QPointer<DataExportModel> running = screen->dataExport();
    running->exportDataLater();
    QTRY_VERIFY(f.calls().contains(QStringLiteral("POST /account/export")));
    // Makes sure the file really is in the scratch folder before signing out; otherwise the empty
    // folder at the end would prove nothing.
    if (when == QLatin1String("answered")) {
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(scratchFiles().size(), 1);
    }
    screen.reset();
    if (when == QLatin1String("refused")) {
        // Nobody calls signOut() in this row: the 401 alone must end the session. The model may
        // already be gone by now, so its survival is not checked as it is in the other branch.
        QTRY_VERIFY(!f.state->isSignedIn());
    } else {
        // Shows that the export outlived its screen, so its end below comes from signing out.
        QVERIFY(running);
        QCoro::waitFor(f.state->signOut());
    }
    QTRY_VERIFY(!running);
    QTRY_COMPARE(scratchFiles(), QStringList());
}

#include "tst_sections.moc"
