#pragma once

// The closed word lists of the service's wire protocol: use cases, sources,
// languages, processing states and built-in template ids.
//
// Every vocabulary is an `enum class` whose cases carry one wire string each.
// The same generic functions serve all of them:
//
//   fromWire<UseCaseType>(u"voice_idea")  // std::optional: UseCaseType::voiceIdea
//   toWire(UseCaseType::voiceIdea)        // QString "voice_idea"
//   wireView(UseCaseType::voiceIdea)      // QStringView, no allocation
//   allCases<UseCaseType>()               // std::array, in declaration order
//
// A lookup is exact: the whole string, case-sensitive, no trimming; anything
// else gives none and the caller picks the fallback. A case hashes like its
// wire string. A C++ keyword among the case names gets a trailing underscore
// (`UseCaseType::class_`) and keeps its wire string ("class").
//
// The enums live in `quilletkit::wire` (one meta-object namespace of their
// own) and are re-exported into `quilletkit`.

#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>

#include "quilletkit/Json.h"

namespace quilletkit::wire {
Q_NAMESPACE

/// The kind of conversation a recording holds.
enum class UseCaseType {
    meeting,
    class_,
    doctor,
    service,
    interview,
    voiceIdea,
    podcast,
    webinar,
    family,
    project,
    general,
};
Q_ENUM_NS(UseCaseType)

/// How a recording reached the service.
enum class SourceType { inAppRecording, upload, shareImport, menuBar, live, import };
Q_ENUM_NS(SourceType)

/// The language of the speech, by ISO 639-1 code. There is no case for
/// automatic detection: naming no language leaves the choice to the service.
enum class Language {
    en,
    es,
    fr,
    de,
    it,
    pt,
    nl,
    sv,
    no,
    da,
    fi,
    pl,
    cs,
    ro,
    hu,
    el,
    tr,
    uk,
    ru,
    he,
    ar,
    hi,
    th,
    vi,
    id,
    ms,
    zh,
    ja,
    ko,
};
Q_ENUM_NS(Language)

/// Where a recording stands in the service's processing, in pipeline order.
/// `ready` and `failed` are final.
enum class RecordingStatus { uploaded, queued, transcribing, transcribed, summarizing, ready, failed };
Q_ENUM_NS(RecordingStatus)

/// The state of a recording's transcript.
enum class TranscriptStatus { pending, running, done, failed };
Q_ENUM_NS(TranscriptStatus)

/// The state of a recording's summary (a separate type from TranscriptStatus).
enum class SummaryStatus { pending, running, done, failed };
Q_ENUM_NS(SummaryStatus)

/// The built-in output templates.
enum class TemplateId {
    meetingNotes,
    studyNotes,
    doctorVisit,
    interviewDebrief,
    serviceCall,
    voiceIdea,
    podcastNotes,
};
Q_ENUM_NS(TemplateId)

/// One case of a vocabulary with its wire string.
template <typename E> struct WireCase
{
    E value;
    QStringView wire;
};

/// The table of one vocabulary: `static constexpr std::array<WireCase<E>, N> cases`,
/// in declaration order.
template <typename E> struct Vocabulary;

namespace detail {
template <typename E, std::size_t N> consteval bool inDeclarationOrder(const std::array<WireCase<E>, N> &cases)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(cases[i].value) != i)
            return false;
    }
    return true;
}
} // namespace detail

#define QUILLETKIT_VOCABULARY(E, N, ...)                                                                               \
    template <> struct Vocabulary<E>                                                                                   \
    {                                                                                                                  \
        static constexpr std::array<WireCase<E>, N> cases {{__VA_ARGS__}};                                             \
        static_assert(detail::inDeclarationOrder(cases), #E " table must follow the declaration order");               \
    };

QUILLETKIT_VOCABULARY(UseCaseType, 11, {UseCaseType::meeting, u"meeting"}, {UseCaseType::class_, u"class"},
    {UseCaseType::doctor, u"doctor"}, {UseCaseType::service, u"service"}, {UseCaseType::interview, u"interview"},
    {UseCaseType::voiceIdea, u"voice_idea"}, {UseCaseType::podcast, u"podcast"}, {UseCaseType::webinar, u"webinar"},
    {UseCaseType::family, u"family"}, {UseCaseType::project, u"project"}, {UseCaseType::general, u"general"})

QUILLETKIT_VOCABULARY(SourceType, 6, {SourceType::inAppRecording, u"in_app_recording"}, {SourceType::upload, u"upload"},
    {SourceType::shareImport, u"share_import"}, {SourceType::menuBar, u"menu_bar"}, {SourceType::live, u"live"},
    {SourceType::import, u"import"})

QUILLETKIT_VOCABULARY(Language, 29, {Language::en, u"en"}, {Language::es, u"es"}, {Language::fr, u"fr"},
    {Language::de, u"de"}, {Language::it, u"it"}, {Language::pt, u"pt"}, {Language::nl, u"nl"}, {Language::sv, u"sv"},
    {Language::no, u"no"}, {Language::da, u"da"}, {Language::fi, u"fi"}, {Language::pl, u"pl"}, {Language::cs, u"cs"},
    {Language::ro, u"ro"}, {Language::hu, u"hu"}, {Language::el, u"el"}, {Language::tr, u"tr"}, {Language::uk, u"uk"},
    {Language::ru, u"ru"}, {Language::he, u"he"}, {Language::ar, u"ar"}, {Language::hi, u"hi"}, {Language::th, u"th"},
    {Language::vi, u"vi"}, {Language::id, u"id"}, {Language::ms, u"ms"}, {Language::zh, u"zh"}, {Language::ja, u"ja"},
    {Language::ko, u"ko"})

QUILLETKIT_VOCABULARY(RecordingStatus, 7, {RecordingStatus::uploaded, u"uploaded"},
    {RecordingStatus::queued, u"queued"}, {RecordingStatus::transcribing, u"transcribing"},
    {RecordingStatus::transcribed, u"transcribed"}, {RecordingStatus::summarizing, u"summarizing"},
    {RecordingStatus::ready, u"ready"}, {RecordingStatus::failed, u"failed"})

QUILLETKIT_VOCABULARY(TranscriptStatus, 4, {TranscriptStatus::pending, u"pending"},
    {TranscriptStatus::running, u"running"}, {TranscriptStatus::done, u"done"}, {TranscriptStatus::failed, u"failed"})

QUILLETKIT_VOCABULARY(SummaryStatus, 4, {SummaryStatus::pending, u"pending"}, {SummaryStatus::running, u"running"},
    {SummaryStatus::done, u"done"}, {SummaryStatus::failed, u"failed"})

QUILLETKIT_VOCABULARY(TemplateId, 7, {TemplateId::meetingNotes, u"meeting_notes"},
    {TemplateId::studyNotes, u"study_notes"}, {TemplateId::doctorVisit, u"doctor_visit"},
    {TemplateId::interviewDebrief, u"interview_debrief"}, {TemplateId::serviceCall, u"service_call"},
    {TemplateId::voiceIdea, u"voice_idea"}, {TemplateId::podcastNotes, u"podcast_notes"})

#undef QUILLETKIT_VOCABULARY

/// An enum that is one of the wire vocabularies above.
template <typename E>
concept WireEnum = std::is_enum_v<E> && requires
{
    Vocabulary<E>::cases;
};

/// Every case, once, in declaration order.
template <WireEnum E> [[nodiscard]] constexpr auto allCases()
{
    constexpr auto &table = Vocabulary<E>::cases;
    std::array<E, table.size()> out {};
    for (std::size_t i = 0; i < table.size(); ++i)
        out[i] = table[i].value;
    return out;
}

/// The wire string of a case, as a view of a constant (empty for a value
/// outside the enum).
template <WireEnum E> [[nodiscard]] constexpr QStringView wireView(E value)
{
    constexpr auto &table = Vocabulary<E>::cases;
    const auto index = static_cast<std::size_t>(value);
    return index < table.size() ? table[index].wire : QStringView();
}

/// The wire string of a case.
template <WireEnum E> [[nodiscard]] QString toWire(E value)
{
    return wireView(value).toString();
}

/// The case whose wire string is exactly `text`, or none.
template <WireEnum E> [[nodiscard]] constexpr std::optional<E> fromWire(QStringView text)
{
    for (const auto &c : Vocabulary<E>::cases) {
        if (c.wire == text)
            return c.value;
    }
    return std::nullopt;
}

/// A case hashes like its wire string.
template <WireEnum E> [[nodiscard]] size_t qHash(E value, size_t seed) noexcept
{
    return ::qHash(wireView(value), seed);
}

/// How a use case is presented: its name, the symbol drawn beside it and one
/// line on what the output for such a recording holds.
struct UseCaseMeta
{
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString blurb MEMBER blurb CONSTANT)
public:
    QString label;
    QString icon;
    QString blurb;
};

/// Label, symbol name and blurb of a use case.
[[nodiscard]] UseCaseMeta meta(UseCaseType useCase);

/// The English name of a language ("English" for `en`).
[[nodiscard]] QString displayName(Language language);

/// True for the states processing ends in (`ready`, `failed`).
[[nodiscard]] constexpr bool isFinal(RecordingStatus status)
{
    return status == RecordingStatus::ready || status == RecordingStatus::failed;
}

/// What a built-in template is: title, the wire string of the use case it
/// serves, and its default section names in order.
struct TemplateDefaults
{
    QString title;
    QString useCase;
    QStringList sections;
};

/// The defaults of a built-in template.
[[nodiscard]] TemplateDefaults defaults(TemplateId id);

} // namespace quilletkit::wire

namespace quilletkit {
using wire::allCases;
using wire::defaults;
using wire::displayName;
using wire::fromWire;
using wire::isFinal;
using wire::Language;
using wire::meta;
using wire::RecordingStatus;
using wire::SourceType;
using wire::SummaryStatus;
using wire::TemplateDefaults;
using wire::TemplateId;
using wire::toWire;
using wire::TranscriptStatus;
using wire::UseCaseMeta;
using wire::UseCaseType;
using wire::WireEnum;
using wire::wireView;
} // namespace quilletkit

/// A vocabulary value in JSON is its wire string; a string that names no case,
/// or a value that is not a string, fails.
template <typename E> struct quilletkit::json::Codec<E, std::enable_if_t<quilletkit::wire::WireEnum<E>>>
{
    static E decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isString())
            fail(p, QStringLiteral("expected a string"));
        const auto value = wire::fromWire<E>(v.toString());
        if (!value)
            fail(p, QStringLiteral("not a known value"));
        return *value;
    }
    static QJsonValue encode(E value, const Path &) { return wire::toWire(value); }
};
