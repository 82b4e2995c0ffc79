/*
 * Checks the enum vocabularies, their JSON form, the display data tied to them and the audio MIME
 * lookup. Two kinds of check meet here: checkTable walks each whole enum and derives the expected
 * wire text from the case names, while the data-driven rows state literal texts, mostly near
 * misses that must not match. Rows hold only strings, so lookup turns a vocabulary name into the
 * template argument that fromWire needs. The tests share no state and can run in any order.
 */
#include <QMetaEnum>
#include <QTest>

#include "quilletkit/MediaTypes.h"
#include "quilletkit/WireVocabulary.h"

using namespace quilletkit;

namespace {

// The case name of what `text` looks up to in `vocabulary`, or "" for none.
template <typename E> QString lookedUp(QStringView text)
{
    // A text without a match gives an empty optional; otherwise the enum's meta-object turns the
    // value back into its C++ case name, so "voice_idea" comes out as "voiceIdea".
    const auto value = fromWire<E>(text);
    return value ? QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(*value))) : QString();
}

// Picks the enum at run time from the name in a test row. An unknown name aborts the run, because
// returning an empty result would let a misspelled row that expects no match pass.
QString lookup(const QString &vocabulary, const QString &text)
{
    if (vocabulary == u"UseCaseType")
        return lookedUp<UseCaseType>(text);
    if (vocabulary == u"SourceType")
        return lookedUp<SourceType>(text);
    if (vocabulary == u"Language")
        return lookedUp<Language>(text);
    if (vocabulary == u"RecordingStatus")
        return lookedUp<RecordingStatus>(text);
    if (vocabulary == u"TranscriptStatus")
        return lookedUp<TranscriptStatus>(text);
    if (vocabulary == u"SummaryStatus")
        return lookedUp<SummaryStatus>(text);
    if (vocabulary == u"TemplateId")
        return lookedUp<TemplateId>(text);
    qFatal("unknown vocabulary");
}

// "inAppRecording" -> "in_app_recording", "class_" -> "class".
QString snakeCase(QByteArrayView caseName)
{
    QString out;
    for (char c : caseName) {
        // Handles ASCII capitals only, and each one gets an underscore before it. For 'R' the sum
        // is 82 - 65 + 97 = 114, which is 'r'. A name starting with a capital would gain a leading
        // underscore, so case names have to start in lower case.
        if (c >= 'A' && c <= 'Z') {
            out += u'_';
            out += QChar(c - 'A' + 'a');
        } else {
            out += QLatin1Char(c);
        }
    }
    // A case named after a C++ keyword carries a trailing underscore that its wire text lacks. One
    // underscore at most is removed.
    if (out.endsWith(u'_'))
        out.chop(1);
    return out;
}

// Every case's wire string is its name in snake case, every case comes back
// from its own wire string, and the cases are listed once in declaration order.
template <typename E> void checkTable(qsizetype expectedCount)
{
    const QMetaEnum metaEnum = QMetaEnum::fromType<E>();
    const auto cases = allCases<E>();
    // A failed comparison returns from this helper only, so tables() still goes on to the next
    // vocabulary.
    QCOMPARE(qsizetype(cases.size()), expectedCount);
    // The meta-object counts the enumerators themselves, so a case added to the enum but left out
    // of allCases shows up here.
    QCOMPARE(metaEnum.keyCount(), int(expectedCount));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Comparing position by position proves the order and, together with the equal counts,
        // that no case is missing or listed twice.
        QCOMPARE(int(cases[i]), metaEnum.value(int(i)));
        QCOMPARE(toWire(cases[i]), snakeCase(metaEnum.key(int(i))));
        QCOMPARE(fromWire<E>(toWire(cases[i])), std::optional<E>(cases[i]));
        // A case must hash like its wire text under the same seed. The seed is not zero, so an
        // overload that ignored it and used the default would be noticed.
        QCOMPARE(qHash(cases[i], 7), qHash(wireView(cases[i]), 7));
    }
}

} // namespace

class TestVocabulary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tables()
    {
        // The sizes are written out on purpose: adding or removing a case fails here until the
        // number is changed too.
        checkTable<UseCaseType>(11);
        checkTable<SourceType>(6);
        checkTable<Language>(29);
        checkTable<RecordingStatus>(7);
        checkTable<TranscriptStatus>(4);
        checkTable<SummaryStatus>(4);
        checkTable<TemplateId>(7);
        // checkTable compares the list with the enum, so reordering both alike would pass there.
        // These literal end points would catch a new first or last case.
        QCOMPARE(allCases<UseCaseType>().front(), UseCaseType::meeting);
        QCOMPARE(allCases<UseCaseType>().back(), UseCaseType::general);
        QCOMPARE(allCases<Language>().front(), Language::en);
        QCOMPARE(allCases<Language>().back(), Language::ko);
        // Stated as a literal, so this expectation does not depend on snakeCase.
        QCOMPARE(toWire(UseCaseType::class_), QStringLiteral("class"));
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("vocabulary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *vocabulary, const char *text, const char *expected) {
            QTest::newRow(name) << QString::fromLatin1(vocabulary) << QString::fromUtf8(text)
                                << QString::fromLatin1(expected);
        };
        row("use case", "UseCaseType", "voice_idea", "voiceIdea");
        row("keyword case", "UseCaseType", "class", "class_");
        // Matching is exact: C++ case names, other capitalisation, surrounding blanks and display
        // labels all find nothing.
        row("case name as text", "UseCaseType", "voiceIdea", "");
        row("capital letter", "UseCaseType", "Voice_idea", "");
        row("leading blank", "UseCaseType", " voice_idea", "");
        row("trailing blank", "UseCaseType", "voice_idea ", "");
        row("label", "UseCaseType", "Meeting", "");
        row("empty", "UseCaseType", "", "");
        row("source", "SourceType", "in_app_recording", "inAppRecording");
        row("hyphens", "SourceType", "in-app-recording", "");
        row("language", "Language", "en", "en");
        row("language in capitals", "Language", "EN", "");
        row("region suffix", "Language", "en-US", "");
        row("automatic", "Language", "auto", "");
        row("status", "RecordingStatus", "ready", "ready");
        row("unknown status", "RecordingStatus", "processing", "");
        row("transcript done", "TranscriptStatus", "done", "done");
        row("summary done", "SummaryStatus", "done", "done");
        row("synonym", "SummaryStatus", "completed", "");
        row("other vocabulary", "RecordingStatus", "pending", "");
        row("template", "TemplateId", "voice_idea", "voiceIdea");
        // "meeting" is a use case but not a template, so each lookup has to stay within its own
        // enum.
        row("use case is no template", "TemplateId", "meeting", "");
    }

    void lookups()
    {
        QFETCH(QString, vocabulary);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(lookup(vocabulary, text), expected);
    }

    void presentation()
    {
        QCOMPARE(meta(UseCaseType::voiceIdea).label, QStringLiteral("Voice Idea"));
        QCOMPARE(meta(UseCaseType::doctor).label, QStringLiteral("Doctor Visit"));
        QCOMPARE(meta(UseCaseType::general).icon, QStringLiteral("waveform"));
        QCOMPARE(meta(UseCaseType::meeting).blurb, QStringLiteral("Decisions, action items, and a follow-up email."));
        // Equal labels collapse in the set, so a size of 11 means that no two of the 11 use cases
        // share one.
        QSet<QString> labels;
        for (auto useCase : allCases<UseCaseType>())
            labels.insert(meta(useCase).label);
        QCOMPARE(labels.size(), 11);
        QCOMPARE(displayName(Language::en), QStringLiteral("English"));
        QCOMPARE(displayName(Language::no), QStringLiteral("Norwegian"));
        QCOMPARE(displayName(Language::ko), QStringLiteral("Korean"));
        QVERIFY(isFinal(RecordingStatus::ready) && isFinal(RecordingStatus::failed));
        QVERIFY(!isFinal(RecordingStatus::summarizing));
    }

    void templateDefaults()
    {
        const TemplateDefaults service = defaults(TemplateId::serviceCall);
        QCOMPARE(service.title, QStringLiteral("Service call summary"));
        QCOMPARE(service.useCase, QStringLiteral("service"));
        QCOMPARE(service.sections.size(), 6);
        QCOMPARE(service.sections.last(), QStringLiteral("Questions to confirm"));
        for (auto id : allCases<TemplateId>()) {
            // Every built-in template serves a known use case.
            QVERIFY2(fromWire<UseCaseType>(defaults(id).useCase), qPrintable(toWire(id)));
            QVERIFY(!defaults(id).sections.isEmpty());
        }
        // Two separate enums that agree on this one wire text, "voice_idea".
        QCOMPARE(toWire(TemplateId::voiceIdea), toWire(UseCaseType::voiceIdea));
    }

    void json()
    {
        QCOMPARE(json::encode(UseCaseType::voiceIdea), QJsonValue(QStringLiteral("voice_idea")));
        QCOMPARE(json::decode<UseCaseType>(QJsonValue(QStringLiteral("podcast"))), UseCaseType::podcast);
        // Where fromWire returns an empty optional, decode throws. One capital letter is enough to
        // cause it, and so is a value that is not a string, as the next check shows.
        QVERIFY_THROWS_EXCEPTION(
            json::DecodeError, (void)json::decode<UseCaseType>(QJsonValue(QStringLiteral("Podcast"))));
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, (void)json::decode<UseCaseType>(QJsonValue(3)));
    }

    void mediaTypes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("type");
        const auto row = [](const char *extension, const char *type) {
            // The empty extension would leave its row without a readable name in the test output,
            // so it gets a substitute.
            QTest::newRow(extension[0] ? extension : "(empty)")
                << QString::fromLatin1(extension) << QString::fromLatin1(type);
        };
        // Mixed capitals in this table show that the extension is matched without regard to case.
        row("M4A", "audio/mp4");
        row("mp4", "audio/mp4");
        row("m4b", "audio/mp4");
        row("aac", "audio/aac");
        row("Mp3", "audio/mpeg");
        row("wav", "audio/wav");
        row("WAVE", "audio/wav");
        row("caf", "audio/x-caf");
        row("aif", "audio/aiff");
        row("aiff", "audio/aiff");
        row("flac", "audio/flac");
        row("ogg", "audio/ogg");
        row("oga", "audio/ogg");
        row("webm", "audio/webm");
        // The last three rows cover the fallback: an extension without an entry gives audio/mp4.
        // That includes ".mp3", so the extension has to be passed without its dot.
        row("opus", "audio/mp4");
        row(".mp3", "audio/mp4");
        row("", "audio/mp4");
    }

    void mediaTypes()
    {
        QFETCH(QString, extension);
        QFETCH(QString, type);
        QCOMPARE(audioMimeType(extension), type);
    }
};

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
