#pragma once

// The transcript and summary records of the service client, with the bodies
// that change or add an action item.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "quilletkit/Json.h"
#include "quilletkit/WireVocabulary.h"

namespace quilletkit {

/// One speaker of a transcript. Identity: `id`.
struct Speaker
{
    QString id;
    QString label;
    std::optional<QString> displayName;

    static Speaker fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Speaker &, const Speaker &) = default;
};
size_t qHash(const Speaker &value, size_t seed = 0);

/// One stretch of speech; times are seconds from the start. Identity: `id`.
struct Segment
{
    QString id;
    std::optional<QString> speakerLabel;
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<double> confidence;

    static Segment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Segment &, const Segment &) = default;
};
size_t qHash(const Segment &value, size_t seed = 0);

/// The transcript of one recording.
struct TranscriptResponse
{
    QString recordingId;
    QString status;
    std::optional<QString> language;
    QString fullText;
    QList<Segment> segments;
    QList<Speaker> speakers;

    /// The state named by `status`; `pending` when it names none.
    [[nodiscard]] TranscriptStatus transcriptStatus() const;

    static TranscriptResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One action item of a summary. Identity: `id`.
struct ActionItem
{
    QString id;
    QString text;
    std::optional<QString> owner;
    std::optional<QString> dueHint;
    bool done = false;

    static ActionItem fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const ActionItem &, const ActionItem &) = default;
};
size_t qHash(const ActionItem &value, size_t seed = 0);

/// The body that changes an action item; only the members set are sent.
struct ActionItemUpdate
{
    std::optional<bool> done;
    std::optional<QString> text;
    std::optional<QString> owner;
    std::optional<QString> dueHint;

    static ActionItemUpdate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of a new action item.
struct ActionItemCreate
{
    QString text;
    std::optional<QString> owner;
    std::optional<QString> dueHint;

    static ActionItemCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A date the summary found in the conversation. Identity: `id`.
struct KeyDate
{
    QString id;
    QString label;
    QString dateText;
    /// ISO 8601 text when the service gives one; kept as text.
    std::optional<QString> isoDate;

    static KeyDate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const KeyDate &, const KeyDate &) = default;
};
size_t qHash(const KeyDate &value, size_t seed = 0);

/// One section of the summary outline.
struct SummaryOutlineSection
{
    QString heading;
    QStringList bullets;

    static SummaryOutlineSection fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SummaryOutlineSection &, const SummaryOutlineSection &) = default;
};
size_t qHash(const SummaryOutlineSection &value, size_t seed = 0);

/// The tone of the conversation.
struct SummarySentiment
{
    QString overall;
    QString notes;

    static SummarySentiment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SummarySentiment &, const SummarySentiment &) = default;
};
size_t qHash(const SummarySentiment &value, size_t seed = 0);

/// The structured parts of a summary; a missing or null list reads as empty.
struct SummaryBlocks
{
    QList<SummaryOutlineSection> outline;
    QStringList keywords;
    std::optional<SummarySentiment> sentiment;

    static SummaryBlocks fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The summary of one recording.
struct SummaryResponse
{
    QString recordingId;
    QString status;
    QString shortSummary;
    QString detailedSummary;
    QList<ActionItem> actionItems;
    QList<KeyDate> keyDates;
    QStringList tags;
    SummaryBlocks blocks;

    /// The state named by `status`; `pending` when it names none.
    [[nodiscard]] SummaryStatus summaryStatus() const;

    static SummaryResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
