// The templates model against the fake service: the load of templates and
// processed recordings, generation, the plain-text notes and saving them.
#include "TeamTestSupport.h"
#include "../app/AppTestSupport.h"
#include "../ask/AskTestSupport.h"

#include "StallWatch.h"
#include "team/TemplatesModel.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// Only the first template has sections. Its label "Meeting Notes" differs from its id, so a test
// can tell which of the two a file name was made from.
QJsonArray twoTemplates()
{
    return {templateJson("meeting_notes", "Meeting Notes", {"Summary", "Decisions", "Action items", "Risks", "Owners"}),
        templateJson("soap", "SOAP", {})};
}

QJsonObject mixedPage()
{
    QJsonArray items;
    // These become r1 to r9, and only r1 and r9 carry exactly "ready". The capitalised "Ready" of
    // r8 must be dropped too, so the comparison has to respect case.
    const char *statuses[]
        = {"ready", "uploaded", "queued", "transcribing", "transcribed", "summarizing", "failed", "Ready", "ready"};
    int n = 0;
    for (const char *status : statuses) {
        ++n;
        items.append(recordingJson(QStringLiteral("r%1").arg(n), QStringLiteral("Rec %1").arg(n), status));
    }
    return recordingPageJson(items);
}

QStringList ids(const QList<Recording> &recordings)
{
    QStringList out;
    for (const Recording &r : recordings)
        out << r.id;
    return out;
}

// The model is a member of the derived struct, so it is destroyed before the client and the fake
// service it talks to, which belong to the base.
struct Fixture : ClientFixture
{
    TemplatesModel model;
    Fixture()
    {
        // These answers stand until a test sets another for the same method and path. An
        // answerOnce goes ahead of them for a single request.
        fake.answer("GET", "/templates", Reply::json(200, twoTemplates()));
        fake.answer("GET", "/recordings", Reply::json(200, mixedPage()));
        fake.answer("POST", "/recordings/:rec/templates/:tpl/generate",
            Reply::json(200,
                QJsonObject {{"template_id", "meeting_notes"},
                    {"output",
                        QJsonObject {{"summary", "We agreed on the plan."},
                            {"action_items", QJsonArray {"Send the deck", "Book a room"}}}}}));
        model.setApi(api.get());
    }
    // Brings the model to the point where generate() can run: a listed template and a recording
    // are both chosen. The load's own requests are then forgotten, so calls() and requestCount()
    // cover only what the test does next.
    void loadAndChoose()
    {
        QCoro::waitFor(model.load());
        model.chooseTemplate(QStringLiteral("meeting_notes"));
        model.setSelectedRecordingId(QStringLiteral("r1"));
        fake.clearRequests();
    }
    // Converts each JSON value through TemplateValue, so a test can hand notes to setOutput()
    // without a round trip to the service.
    TemplatesModel::Output outputOf(const QJsonObject &o) const
    {
        TemplatesModel::Output out;
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), TemplateValue::fromJsonValue(it.value()));
        return out;
    }
};

} // namespace

// The test slots each build their own fixture, so no choice, answer or error carries over from one
// to the next. The slots ending in _data only supply rows to the slot of the same name.
class TemplatesModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadKeepsReadyRecordingsOfTheFirstPage();
    void loadFailures_data();
    void loadFailures();
    void reloadKeepsTheChoices();
    void generate();
    void generateNeedsBothChoices();
    void generatedNotesInKeyOrder();
    void failedGenerationLeavesNoNotes();
    void notesKeepTheTemplateThatMadeThem_data();
    void notesKeepTheTemplateThatMadeThem();
    void outputText_data();
    void outputText();
    void proposedFileName_data();
    void proposedFileName();
    void saveOutputOffTheInterfaceThread();
    void startTakesTheSharedClient();
};

void TemplatesModelTest::loadKeepsReadyRecordingsOfTheFirstPage()
{
    Fixture f;
    QSignalSpy loading(&f.model, &TemplatesModel::isLoadingChanged);
    QCoro::waitFor(f.model.load());
    QCOMPARE(f.model.templates().size(), 2);
    QCOMPARE(f.model.templates().first().label, QStringLiteral("Meeting Notes"));
    // Seven of the nine recordings fall away, and the two left keep the order of the page.
    QCOMPARE(ids(f.model.recordings()), (QStringList {"r1", "r9"}));
    QVERIFY(!f.model.isLoading());
    // One signal when loading starts and one when it ends. A third would mean that the two
    // requests switch the flag separately.
    QCOMPARE(loading.count(), 2);
    QVERIFY(!f.model.hasLoadError());
    // The request is looked up by its call, so the test does not depend on whether templates or
    // recordings are asked for first.
    const Request page = f.fake.requests().at(f.calls().indexOf(QStringLiteral("GET /recordings")));
    QCOMPARE(page.rawQuery, std::optional<QByteArray>("limit=50&offset=0"));
}

// templatesAfter is the list size after the failing load. The load before it delivers no
// templates, so 0 means nothing was added, and 2 means the templates were applied although the
// recordings failed afterwards.
void TemplatesModelTest::loadFailures_data()
{
    QTest::addColumn<bool>("templatesFail");
    QTest::addColumn<int>("templatesAfter");
    QTest::newRow("templates fail") << true << 0;
    QTest::newRow("recordings fail after templates") << false << 2;
}

// Runs three loads: one that succeeds with an empty template list, one that fails as the row says,
// and one that succeeds again and must clear both errors.
void TemplatesModelTest::loadFailures()
{
    QFETCH(bool, templatesFail);
    QFETCH(int, templatesAfter);
    Fixture f;
    // Recordings from an earlier load stay.
    f.fake.answerOnce("GET", "/templates", Reply::json(200, QJsonArray {}));
    QCoro::waitFor(f.model.load());
    // This is the baseline for the last size check of the failing load: r1 and r9 must still be
    // there after it.
    QCOMPARE(f.model.recordings().size(), 2);
    if (templatesFail) {
        f.fake.answer("GET", "/templates", Reply::error(500, "Templates are down."));
        // The recordings answer comes late; it must not be applied after the failure.
        f.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})).after(80ms));
    } else {
        // A status of 200 with a number where the list belongs: the failure comes from reading the
        // answer, not from the status. The templates request still gets the two templates set by
        // the fixture.
        f.fake.answer("GET", "/recordings", Reply::raw(200, "{\"items\": 1}", "application/json"));
    }
    QCoro::waitFor(f.model.load());
    QVERIFY(!f.model.isLoading());
    QVERIFY(f.model.hasLoadError());
    // The service's own message is passed on unchanged. The malformed answer brings no such
    // message, so that row only checks that there is an error.
    if (templatesFail)
        QCOMPARE(f.model.loadError(), std::optional<QString>(QStringLiteral("Templates are down.")));
    QCOMPARE(f.model.templates().size(), templatesAfter);
    // Only a failure of the recordings is told as one.
    QCOMPARE(f.model.recordingsError(), templatesFail ? QString() : f.model.loadErrorText());
    // Both loads' answers have come, the late one too.
    QVERIFY(f.waitForAnswers(4));
    // Had the late empty page been applied, this would be 0. It is checked only after all four
    // answers, two for each load, because an earlier check could pass before the late one arrives.
    QCOMPARE(f.model.recordings().size(), 2);

    f.fake.answer("GET", "/templates", Reply::json(200, twoTemplates()));
    f.fake.answer("GET", "/recordings", Reply::json(200, mixedPage()));
    QCoro::waitFor(f.model.load());
    QVERIFY(!f.model.hasLoadError());
    QVERIFY(f.model.recordingsError().isEmpty());
}

// A choice is held as an id, apart from the lists. When a reload no longer lists it, the id stays,
// but selectedTemplate() finds nothing; the recording's id stays as well, although the new page is
// empty.
void TemplatesModelTest::reloadKeepsTheChoices()
{
    Fixture f;
    f.loadAndChoose();
    f.fake.answer("GET", "/templates", Reply::json(200, QJsonArray {templateJson("other", "Other", {})}));
    f.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})));
    QCoro::waitFor(f.model.load());
    QCOMPARE(f.model.selectedTemplateId(), std::optional<QString>(QStringLiteral("meeting_notes")));
    QVERIFY(!f.model.selectedTemplate());
    QCOMPARE(f.model.selectedRecordingId(), QStringLiteral("r1"));
    // The chosen template is gone: generating does nothing.
    f.fake.clearRequests();
    QCoro::waitFor(f.model.generate());
    QCOMPARE(f.fake.requestCount(), 0);
}

void TemplatesModelTest::generate()
{
    Fixture f;
    f.loadAndChoose();
    // An error left over from saving, set here to show that a generation that runs clears it.
    f.model.setErrorMessage(QStringLiteral("Couldn't save the file: disk full"));
    QSignalSpy generating(&f.model, &TemplatesModel::isGeneratingChanged);
    QCoro::waitFor(f.model.generate());
    QCOMPARE(f.calls(), QStringList {"POST /recordings/r1/templates/meeting_notes/generate"});
    // The recording and the template travel in the path alone; the request has no body.
    QCOMPARE(f.fake.lastRequest().bodySize, qint64(0));
    QCOMPARE(generating.count(), 2);
    QVERIFY(!f.model.hasErrorMessage());
    QVERIFY(f.model.hasOutput());
    // In the keys' order, not the template's (Summary, Decisions, Action items, …).
    QStringList headings;
    for (const QVariant &block : f.model.outputBlocks())
        headings << block.toMap().value("heading").toString();
    // Headings are made from the keys: "action_items" gives "Action Items", while the template's
    // section is spelled "Action items".
    QCOMPARE(headings, (QStringList {"Action Items", "Summary"}));
    QCOMPARE(f.model.outputText(),
        QStringLiteral("Action Items\n- Send the deck\n- Book a room\n\nSummary\nWe agreed on the plan."));
    // Choosing a card again clears the notes and keeps an error.
    f.model.setErrorMessage(QStringLiteral("x"));
    // The same id is chosen again, so the notes must be cleared even when the choice does not
    // change.
    f.model.chooseTemplate(QStringLiteral("meeting_notes"));
    QVERIFY(!f.model.hasOutput());
    QVERIFY(f.model.hasErrorMessage());
}

// Keys sort by code point (capitals first), whatever the template's sections
// say; the caption naming the template and recording stays out of the copied
// and saved text.
void TemplatesModelTest::generatedNotesInKeyOrder()
{
    Fixture f;
    f.loadAndChoose();
    // "Risks" and "risks" are separate keys that give the same heading. Both blocks must survive,
    // so blocks may not be merged or looked up by heading.
    f.fake.answer("POST", "/recordings/:rec/templates/:tpl/generate",
        Reply::json(200,
            QJsonObject {{"template_id", "meeting_notes"},
                {"output",
                    QJsonObject {{"zeta", "z"}, {"Risks", "r"}, {"risks", "r2"}, {"action_items", QJsonArray {"a"}},
                        {"Alpha", "x"}, {"summary", "s"}}}}));
    QCoro::waitFor(f.model.generate());
    const QString text
        = QStringLiteral("Alpha\nx\n\nRisks\nr\n\nAction Items\n- a\n\nRisks\nr2\n\nSummary\ns\n\nZeta\nz");
    QCOMPARE(f.model.outputText(), text);
    QStringList keys;
    for (const QVariant &block : f.model.outputBlocks())
        keys << block.toMap().value("key").toString();
    // "A" is 65 and "R" is 82, while "a" starts at 97, so Alpha and Risks come before
    // action_items. Sorting without regard to case would put action_items first.
    QCOMPARE(keys, (QStringList {"Alpha", "Risks", "action_items", "risks", "summary", "zeta"}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(QCoro::waitFor(f.model.saveOutput(QUrl::fromLocalFile(path))));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file holds exactly the bytes of outputText() in UTF-8, with no caption and no line feed
    // added at the end.
    QCOMPARE(written.readAll(), text.toUtf8());
}

// Covers the two ways a choice can be incomplete: a template without a recording, then a recording
// with a template id that is not in the list.
void TemplatesModelTest::generateNeedsBothChoices()
{
    Fixture f;
    QCoro::waitFor(f.model.load());
    f.fake.clearRequests();
    // A generate() that does nothing must also leave an existing error alone, unlike one that
    // sends its request.
    f.model.setErrorMessage(QStringLiteral("kept"));
    f.model.chooseTemplate(QStringLiteral("meeting_notes"));
    QCoro::waitFor(f.model.generate()); // no recording
    f.model.chooseTemplate(QStringLiteral("nope"));
    f.model.setSelectedRecordingId(QStringLiteral("r1"));
    QCoro::waitFor(f.model.generate()); // template not listed
    QCOMPARE(f.fake.requestCount(), 0);
    QCOMPARE(f.model.errorMessage(), std::optional<QString>(QStringLiteral("kept")));
    QVERIFY(!f.model.isGenerating());
}

// Starts from a successful generation, so that there are notes to lose. Old notes left beside a
// new error would look like the result of the failed request.
void TemplatesModelTest::failedGenerationLeavesNoNotes()
{
    Fixture f;
    f.loadAndChoose();
    QCoro::waitFor(f.model.generate());
    QVERIFY(f.model.hasOutput());
    f.fake.answer("POST", "/recordings/:rec/templates/:tpl/generate", Reply::error(422, "Recording not ready."));
    QCoro::waitFor(f.model.generate());
    QCOMPARE(f.model.errorMessage(), std::optional<QString>(QStringLiteral("Recording not ready.")));
    QVERIFY(!f.model.hasOutput());
    QVERIFY(!f.model.isGenerating());
    // A dropped connection carries no message from the service, so only the presence of an error
    // is checked.
    f.fake.answer("POST", "/recordings/:rec/templates/:tpl/generate", Reply::drop());
    QCoro::waitFor(f.model.generate());
    QVERIFY(f.model.hasErrorMessage());
    QVERIFY(!f.model.hasOutput());
}

// An empty string in a "meanwhile" column means that this choice is left as it is while the
// request runs.
void TemplatesModelTest::notesKeepTheTemplateThatMadeThem_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QString>("templateMeanwhile");
    QTest::addColumn<QString>("recordingMeanwhile");
    QTest::newRow("choice kept") << "r1"
                                 << ""
                                 << "";
    QTest::newRow("another template meanwhile") << "r1"
                                                << "soap"
                                                << "";
    QTest::newRow("another recording meanwhile") << "r1"
                                                 << ""
                                                 << "r9";
    // Only the template has to be listed. A recording id missing from the loaded page is still
    // sent.
    QTest::newRow("recording no longer listed") << "gone"
                                                << ""
                                                << "";
}

void TemplatesModelTest::notesKeepTheTemplateThatMadeThem()
{
    QFETCH(QString, recording);
    QFETCH(QString, templateMeanwhile);
    QFETCH(QString, recordingMeanwhile);
    Fixture f;
    f.loadAndChoose();
    f.model.setSelectedRecordingId(recording);
    // The delay keeps the request under way long enough for the choices to change before its
    // answer arrives.
    f.fake.answer("POST", "/recordings/:rec/templates/:tpl/generate",
        Reply::json(200, QJsonObject {{"template_id", "meeting_notes"}, {"output", QJsonObject {{"a", "b"}}}})
            .after(60ms));
    f.model.generateLater();
    // Must hold as soon as generateLater() returns, before the event loop runs, otherwise the wait
    // further down could end at once.
    QVERIFY(f.model.isGenerating());
    // The notes of the request that ran are shown, whatever the choice became.
    if (!templateMeanwhile.isEmpty())
        f.model.chooseTemplate(templateMeanwhile);
    if (!recordingMeanwhile.isEmpty())
        f.model.setSelectedRecordingId(recordingMeanwhile);
    QTRY_VERIFY(!f.model.isGenerating());
    // Exactly one request, for the original pair: changing a choice neither redirects it nor
    // starts another.
    QCOMPARE(f.calls(), QStringList {"POST /recordings/" + recording + "/templates/meeting_notes/generate"});
    QVERIFY(f.model.hasOutput());
    QCOMPARE(f.model.outputText(), QStringLiteral("A\nb"));
    // Saved under the name of the template that made them.
    QCOMPARE(f.model.proposedFileName(), QStringLiteral("meeting-notes.txt"));
    // Notes cleared by another card take their template's name with them.
    f.model.chooseTemplate(QStringLiteral("meeting_notes"));
    QVERIFY(!f.model.hasOutput());
    // With no notes left, the proposed name follows the chosen template again.
    f.model.chooseTemplate(QStringLiteral("soap"));
    QCOMPARE(f.model.proposedFileName(), QStringLiteral("soap.txt"));
}

void TemplatesModelTest::outputText_data()
{
    QTest::addColumn<QJsonObject>("output");
    QTest::addColumn<QString>("text");
    QTest::newRow("sorted keys, list and string")
        << QJsonObject {{"summary", "We agreed on the plan."},
               {"action_items", QJsonArray {"Send the deck", "Book a room"}}}
        << "Action Items\n- Send the deck\n- Book a room\n\nSummary\nWe agreed on the plan.";
    // "SOAP_note" becomes "Soap Note": the underscore turns into a space and each word keeps only
    // its first letter as a capital. Sorting uses the raw key, where "S" (83) comes before "n"
    // (110).
    QTest::newRow("upper case sorts first, words capitalised")
        << QJsonObject {{"notes", "x"}, {"SOAP_note", "y"}} << "Soap Note\ny\n\nNotes\nx";
    // An empty list leaves its heading with an empty body, so "A\n" and the separating "\n\n" add
    // up to three line feeds. Items keep their blanks: "- " followed by "  x " gives "-   x ".
    QTest::newRow("empty list, string with line feeds, untrimmed items") << QJsonObject {{"a", QJsonArray {}},
        {"b", "one\ntwo"}, {"c", QJsonArray {"  x "}}} << "A\n\n\nB\none\ntwo\n\nC\n-   x ";
    QTest::newRow("non-text value reads as empty text") << QJsonObject {{"n", 3}} << "N\n";
    QTest::newRow("empty notes") << QJsonObject {} << "";
}

void TemplatesModelTest::outputText()
{
    QFETCH(QJsonObject, output);
    QFETCH(QString, text);
    Fixture f;
    QCOMPARE(f.model.outputText(), QString());
    f.model.setOutput(f.outputOf(output));
    // This holds for the row without keys too: empty notes count as output although their text is
    // empty, so hasOutput() cannot be replaced by a check of the text.
    QVERIFY(f.model.hasOutput());
    QCOMPARE(f.model.outputText(), text);
    QCOMPARE(f.model.outputBlocks().size(), output.size());
}

void TemplatesModelTest::proposedFileName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("words") << "Meeting Notes"
                           << "meeting-notes.txt";
    QTest::newRow("other characters stay") << "Q&A Recap: Ünïcode"
                                           << "q&a-recap:-ünïcode.txt";
    // Slashes and backslashes are removed, which leaves "....EvilPath"; the leading dots go as
    // well, and lower case gives "evilpath". The name can then neither leave the chosen folder nor
    // be hidden.
    QTest::newRow("no separators or hidden name") << "../..\\Evil/Path"
                                                  << "evilpath.txt";
    // Nothing remains of the three dots, so the name falls back to "template", the same as when no
    // template is chosen.
    QTest::newRow("nothing left") << "..."
                                  << "template.txt";
}

void TemplatesModelTest::proposedFileName()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    Fixture f;
    QCOMPARE(f.model.proposedFileName(), QStringLiteral("template.txt"));
    f.fake.answer("GET", "/templates", Reply::json(200, QJsonArray {templateJson("t", label, {})}));
    QCoro::waitFor(f.model.load());
    f.model.chooseTemplate(QStringLiteral("t"));
    QCOMPARE(f.model.proposedFileName(), name);
}

void TemplatesModelTest::saveOutputOffTheInterfaceThread()
{
    Fixture f;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    f.model.setOutput(f.outputOf({{"summary", "Fine ✓"}}));
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    // The slow writer makes the write long enough to show up as a stall if it ran on the interface
    // thread.
    f.model.setFileWriter(test::slowFileWriter());
    bool saved = false;
    // Waiting happens inside the measured function, so the figure covers the whole save, from the
    // call until its result is back.
    const double stall
        = test::longestStallWhile([&] { saved = QCoro::waitFor(f.model.saveOutput(QUrl::fromLocalFile(path))); });
    QVERIFY(saved);
    QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
    f.model.setFileWriter({});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The check mark takes three bytes in UTF-8, so a writer using a narrower encoding would fail
    // here.
    QCOMPARE(written.readAll(), QStringLiteral("Summary\nFine ✓").toUtf8());
    QVERIFY(!f.model.hasErrorMessage());
    // A folder that does not exist: reported, nothing written.
    QVERIFY(
        !QCoro::waitFor(f.model.saveOutput(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/notes.txt"))))));
    QVERIFY(f.model.errorMessage()->startsWith(QStringLiteral("Couldn't save the file: ")));
    // A URL that is not a local file cannot be saved to, and the call returns false.
    QVERIFY(!QCoro::waitFor(f.model.saveOutput(QUrl(QStringLiteral("https://example.com/notes.txt")))));
}

// Here the model gets the application state instead of a client of its own. start() takes the
// client from that state and also loads the lists.
void TemplatesModelTest::startTakesTheSharedClient()
{
    SessionFixture s;
    s.signInThroughRestore();
    s.fake.answer("GET", "/templates", Reply::json(200, twoTemplates()));
    s.fake.answer("GET", "/recordings", Reply::json(200, recordingPageJson({})));
    TemplatesModel model;
    model.setAppState(s.state.get());
    QCoro::waitFor(model.start());
    // Compares addresses: the model must use the very client that the session signed in, not a
    // second one without its token.
    QCOMPARE(model.api(), &s.state->api());
    QCOMPARE(model.templates().size(), 2);
    QCOMPARE(s.fake.lastRequest().header("Authorization"), QByteArray("Bearer stored"));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TemplatesModelTest)
#include "tst_templatesmodel.moc"
