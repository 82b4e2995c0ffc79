/*
 * Supplies the built-in English wording for the values of three enums: the title, symbol name and
 * tagline of a use case, the name of a language, and the starting title, short key and section
 * list of a template. Each function is a plain lookup that changes no shared state. The two
 * switches fall back to a real entry for an unlisted value, while the language lookup gives an
 * empty string.
 */
#include "quilletkit/WireVocabulary.h"

namespace quilletkit::wire {

// The three strings are filled by position and share one type, so two in the wrong order would
// still compile. The switch has no default label, which lets a compiler that checks switches over
// enums warn when a new use case is not handled.
UseCaseMeta meta(UseCaseType useCase)
{
    switch (useCase) {
    case UseCaseType::meeting:
        return {QStringLiteral("Meeting"), QStringLiteral("person.2.fill"),
            QStringLiteral("Decisions, action items, and a follow-up email.")};
    // class is a C++ keyword, hence the underscore on the enumerator.
    case UseCaseType::class_:
        return {QStringLiteral("Class"), QStringLiteral("graduationcap.fill"),
            QStringLiteral("Study notes, key concepts, quiz questions, flashcards.")};
    case UseCaseType::doctor:
        return {QStringLiteral("Doctor Visit"), QStringLiteral("cross.case.fill"),
            QStringLiteral("Instructions, medications, follow-ups, questions for next time.")};
    case UseCaseType::service:
        return {QStringLiteral("Service Call"), QStringLiteral("wrench.and.screwdriver.fill"),
            QStringLiteral("Price, timeline, scope, warranty, next steps.")};
    case UseCaseType::interview:
        return {QStringLiteral("Interview"), QStringLiteral("bubble.left.and.bubble.right.fill"),
            QStringLiteral("What they cared about, strong moments, follow-up email.")};
    case UseCaseType::voiceIdea:
        return {QStringLiteral("Voice Idea"), QStringLiteral("lightbulb.fill"),
            QStringLiteral("Cleaned-up note, to-dos, project plan, next actions.")};
    case UseCaseType::podcast:
        return {QStringLiteral("Podcast"), QStringLiteral("mic.fill"),
            QStringLiteral("Takeaways, quotes, social posts, research notes.")};
    case UseCaseType::webinar:
        return {QStringLiteral("Webinar"), QStringLiteral("play.rectangle.fill"),
            QStringLiteral("Key points, takeaways, and notable quotes.")};
    case UseCaseType::family:
        return {QStringLiteral("Family"), QStringLiteral("house.fill"),
            QStringLiteral("What was said, agreements, and things to remember.")};
    case UseCaseType::project:
        return {QStringLiteral("Project"), QStringLiteral("shippingbox.fill"),
            QStringLiteral("Status, decisions, blockers, and next steps.")};
    case UseCaseType::general:
        // Leaves the switch for the return below, which also answers a number outside the enum.
        break;
    }
    return {QStringLiteral("General"), QStringLiteral("waveform"),
        QStringLiteral("A clean transcript and a clear summary.")};
}

QString displayName(Language language)
{
    // Same order as the enum; checked below so the two cannot drift apart.
    static constexpr std::array<const char16_t *, 29> names {
        u"English",
        u"Spanish",
        u"French",
        u"German",
        u"Italian",
        u"Portuguese",
        u"Dutch",
        u"Swedish",
        u"Norwegian",
        u"Danish",
        u"Finnish",
        u"Polish",
        u"Czech",
        u"Romanian",
        u"Hungarian",
        u"Greek",
        u"Turkish",
        u"Ukrainian",
        u"Russian",
        u"Hebrew",
        u"Arabic",
        u"Hindi",
        u"Thai",
        u"Vietnamese",
        u"Indonesian",
        u"Malay",
        u"Chinese",
        u"Japanese",
        u"Korean",
    };
    // Compares counts at compile time, so adding a language without a name stops the build. The
    // position of a new name still has to be matched to its enumerator by hand.
    static_assert(names.size() == Vocabulary<Language>::cases.size());
    // The number behind the enum is the array position: 0 gives English and 28 Korean, while 29
    // fails the bound check and gives an empty string. A negative number would turn into a huge
    // unsigned index and fail it too.
    const auto index = static_cast<std::size_t>(language);
    return index < names.size() ? QString::fromUtf16(names[index]) : QString();
}

// Sections are returned as plain text in the order written here. Some wording, such as Follow-up
// email, stands in more than one template, and each copy is edited separately.
TemplateDefaults defaults(TemplateId id)
{
    switch (id) {
    case TemplateId::meetingNotes:
        return {QStringLiteral("Meeting notes"), QStringLiteral("meeting"),
            {QStringLiteral("Summary"), QStringLiteral("Decisions"), QStringLiteral("Action items"),
                QStringLiteral("Owners"), QStringLiteral("Open questions"), QStringLiteral("Follow-up email")}};
    case TemplateId::studyNotes:
        return {QStringLiteral("Study notes"), QStringLiteral("class"),
            {QStringLiteral("Key concepts"), QStringLiteral("Definitions"), QStringLiteral("Simple explanation"),
                QStringLiteral("Quiz questions"), QStringLiteral("Flashcards")}};
    case TemplateId::doctorVisit:
        return {QStringLiteral("Visit summary"), QStringLiteral("doctor"),
            {QStringLiteral("Instructions"), QStringLiteral("Medications mentioned"), QStringLiteral("Follow-up steps"),
                QStringLiteral("Warning signs"), QStringLiteral("Questions for next visit")}};
    case TemplateId::interviewDebrief:
        return {QStringLiteral("Interview debrief"), QStringLiteral("interview"),
            {QStringLiteral("What they cared about"), QStringLiteral("Strong moments"),
                QStringLiteral("Concerns or risks"), QStringLiteral("Compensation / role details"),
                QStringLiteral("Follow-up email"), QStringLiteral("Next-round prep")}};
    case TemplateId::serviceCall:
        return {QStringLiteral("Service call summary"), QStringLiteral("service"),
            {QStringLiteral("Price mentioned"), QStringLiteral("Timeline"), QStringLiteral("Scope of work"),
                QStringLiteral("Warranty / details"), QStringLiteral("Next steps"),
                QStringLiteral("Questions to confirm")}};
    case TemplateId::voiceIdea:
        // The key is voice_idea with an underscore, so it cannot be made from the enumerator's
        // name as it stands.
        return {QStringLiteral("Idea note"), QStringLiteral("voice_idea"),
            {QStringLiteral("Cleaned-up note"), QStringLiteral("To-do list"), QStringLiteral("Project plan"),
                QStringLiteral("Possible names"), QStringLiteral("Next actions")}};
    case TemplateId::podcastNotes:
        // Podcast notes double as the fallback, so an unlisted value still gets a full template.
        break;
    }
    return {QStringLiteral("Podcast notes"), QStringLiteral("podcast"),
        {QStringLiteral("Key takeaways"), QStringLiteral("Topic summary"), QStringLiteral("Quotes"),
            QStringLiteral("Social post ideas"), QStringLiteral("Research notes")}};
}

} // namespace quilletkit::wire
