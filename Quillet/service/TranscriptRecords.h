#pragma once

// A recording's transcript: timed segments, speakers and user highlights.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// One timed stretch of speech, attributed to at most one speaker.
struct Segment
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QVariant speakerLabel READ qmlSpeakerLabel)
    Q_PROPERTY(double startTime MEMBER startTime)
    Q_PROPERTY(double endTime MEMBER endTime)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariant confidence READ qmlConfidence)
public:
    QString id;
    /// The `label` of one of the transcript's speakers; none for nobody.
    std::optional<QString> speakerLabel;
    /// Seconds from the start of the audio.
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<double> confidence;

    static Segment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Segment &, const Segment &) = default;
    [[nodiscard]] QVariant qmlSpeakerLabel() const { return qmlOptional(speakerLabel); }
    [[nodiscard]] QVariant qmlConfidence() const { return qmlOptional(confidence); }
};
[[nodiscard]] size_t qHash(const Segment &segment, size_t seed = 0) noexcept;

/// One voice of a transcript.
struct Speaker
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QVariant displayName READ qmlDisplayName)
    Q_PROPERTY(QString resolvedName READ resolvedName)
public:
    QString id;
    /// The label the service assigned; segments refer to it.
    QString label;
    /// The name the user gave the speaker.
    std::optional<QString> displayName;

    /// The display name when there is one (even empty), else the label.
    [[nodiscard]] QString resolvedName() const { return displayName.value_or(label); }

    static Speaker fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Speaker &, const Speaker &) = default;
    [[nodiscard]] QVariant qmlDisplayName() const { return qmlOptional(displayName); }
};
[[nodiscard]] size_t qHash(const Speaker &speaker, size_t seed = 0) noexcept;

/// A span of the transcript that a user marked.
struct TranscriptHighlight
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString recordingId MEMBER recordingId)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(double startTime MEMBER startTime)
    Q_PROPERTY(double endTime MEMBER endTime)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariant note READ qmlNote)
    Q_PROPERTY(QVariant color READ qmlColor)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    QString recordingId;
    QString userId;
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<QString> note;
    /// The colour as text, as received.
    std::optional<QString> color;
    QDateTime createdAt;

    static TranscriptHighlight fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const TranscriptHighlight &, const TranscriptHighlight &) = default;
    [[nodiscard]] QVariant qmlNote() const { return qmlOptional(note); }
    [[nodiscard]] QVariant qmlColor() const { return qmlOptional(color); }
};

/// The transcript of one recording.
struct TranscriptResponse
{
    Q_GADGET
    Q_PROPERTY(QString recordingId MEMBER recordingId)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QVariant language READ qmlLanguage)
    Q_PROPERTY(QString fullText MEMBER fullText)
    Q_PROPERTY(QVariantList segments READ qmlSegments)
    Q_PROPERTY(QVariantList speakers READ qmlSpeakers)
public:
    QString recordingId;
    /// A TranscriptStatus word, kept as received.
    QString status;
    std::optional<QString> language;
    QString fullText;
    QList<Segment> segments;
    QList<Speaker> speakers;

    static TranscriptResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlLanguage() const { return qmlOptional(language); }
    [[nodiscard]] QVariantList qmlSegments() const { return qmlList(segments); }
    [[nodiscard]] QVariantList qmlSpeakers() const { return qmlList(speakers); }
};

/// `text` case-folded (as QString::toCaseFolded), for a case-blind search.
[[nodiscard]] QString foldedForSearch(const QString &text);
/// The texts of `segments` case-folded, in their order.
[[nodiscard]] QList<QString> foldedSegmentTexts(const QList<Segment> &segments);

} // namespace quillet
