#pragma once

// A recording's summary and the bodies that add and change its action items.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// One section of a summary's outline.
struct SummaryOutlineSection
{
    Q_GADGET
    Q_PROPERTY(QString heading MEMBER heading)
    Q_PROPERTY(QStringList bullets MEMBER bullets)
public:
    QString heading;
    QStringList bullets;

    static SummaryOutlineSection fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SummaryOutlineSection &, const SummaryOutlineSection &) = default;
};
[[nodiscard]] size_t qHash(const SummaryOutlineSection &section, size_t seed = 0) noexcept;

/// The overall sentiment of a conversation.
struct SummarySentiment
{
    Q_GADGET
    Q_PROPERTY(QString overall MEMBER overall)
    Q_PROPERTY(QString notes MEMBER notes)
public:
    /// One word; "positive", "negative" and "mixed" get their own look.
    QString overall;
    QString notes;

    static SummarySentiment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SummarySentiment &, const SummarySentiment &) = default;
};
[[nodiscard]] size_t qHash(const SummarySentiment &sentiment, size_t seed = 0) noexcept;

/// Structured extras of a summary. Outline and keywords read as empty lists
/// when absent or null.
struct SummaryBlocks
{
    Q_GADGET
    Q_PROPERTY(QVariantList outline READ qmlOutline)
    Q_PROPERTY(QStringList keywords MEMBER keywords)
    Q_PROPERTY(QVariant sentiment READ qmlSentiment)
public:
    QList<SummaryOutlineSection> outline;
    QStringList keywords;
    std::optional<SummarySentiment> sentiment;

    static SummaryBlocks fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantList qmlOutline() const { return qmlList(outline); }
    [[nodiscard]] QVariant qmlSentiment() const { return qmlOptional(sentiment); }
};

/// One action item of a summary.
struct ActionItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariant owner READ qmlOwner)
    Q_PROPERTY(QVariant dueHint READ qmlDueHint)
    Q_PROPERTY(bool done MEMBER done)
public:
    QString id;
    QString text;
    /// Who is to do it, free text.
    std::optional<QString> owner;
    /// When it is due, free text.
    std::optional<QString> dueHint;
    bool done = false;

    static ActionItem fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const ActionItem &, const ActionItem &) = default;
    [[nodiscard]] QVariant qmlOwner() const { return qmlOptional(owner); }
    [[nodiscard]] QVariant qmlDueHint() const { return qmlOptional(dueHint); }
};
[[nodiscard]] size_t qHash(const ActionItem &item, size_t seed = 0) noexcept;

/// A date the conversation mentions.
struct KeyDate
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString dateText MEMBER dateText)
    Q_PROPERTY(QVariant isoDate READ qmlIsoDate)
public:
    QString id;
    QString label;
    /// The date as the summary words it.
    QString dateText;
    /// The same date as ISO 8601 text (not parsed here).
    std::optional<QString> isoDate;

    static KeyDate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const KeyDate &, const KeyDate &) = default;
    [[nodiscard]] QVariant qmlIsoDate() const { return qmlOptional(isoDate); }
};
[[nodiscard]] size_t qHash(const KeyDate &date, size_t seed = 0) noexcept;

/// The summary of one recording.
struct SummaryResponse
{
    Q_GADGET
    Q_PROPERTY(QString recordingId MEMBER recordingId)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString shortSummary MEMBER shortSummary)
    Q_PROPERTY(QString detailedSummary MEMBER detailedSummary)
    Q_PROPERTY(QVariantList actionItems READ qmlActionItems)
    Q_PROPERTY(QVariantList keyDates READ qmlKeyDates)
    Q_PROPERTY(QStringList tags MEMBER tags)
    Q_PROPERTY(quillet::SummaryBlocks blocks READ qmlBlocks)
public:
    QString recordingId;
    /// A SummaryStatus word, kept as received.
    QString status;
    QString shortSummary;
    QString detailedSummary;
    QList<ActionItem> actionItems;
    QList<KeyDate> keyDates;
    QStringList tags;
    SummaryBlocks blocks;

    static SummaryResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantList qmlActionItems() const { return qmlList(actionItems); }
    [[nodiscard]] QVariantList qmlKeyDates() const { return qmlList(keyDates); }
    [[nodiscard]] SummaryBlocks qmlBlocks() const { return blocks; }
};

struct ActionItemCreateBody
{
    QString text;
    std::optional<QString> owner;
    std::optional<QString> dueHint;

    static ActionItemCreateBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// Only the members that are set are changed.
struct ActionItemUpdateBody
{
    std::optional<bool> done;
    std::optional<QString> text;
    std::optional<QString> owner;
    std::optional<QString> dueHint;

    static ActionItemUpdateBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quillet
