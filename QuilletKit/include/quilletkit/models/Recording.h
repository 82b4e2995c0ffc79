#pragma once

// The recording records of the service client: a recording, a page of the
// recording list, the create and update bodies and the processing-status poll.
// Vocabularies are kept as the raw strings the service sent; typed views parse
// them on every read.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "quilletkit/Json.h"
#include "quilletkit/WireVocabulary.h"

namespace quilletkit {

/// One recording as the service keeps it. Identity: `id`.
struct Recording
{
    QString id;
    QString title;
    std::optional<QString> description;
    QString useCaseType;
    QString sourceType;
    std::optional<QString> language;
    double durationSeconds = 0;
    QString status;
    QString transcriptStatus;
    QString summaryStatus;
    std::optional<QString> errorMessage;
    std::optional<QString> folderId;
    std::optional<QString> shareToken;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> snippet;
    std::optional<QString> ownerName;
    std::optional<QString> sharedOrgId;
    std::optional<QList<double>> waveformPeaks;
    std::optional<QString> continuesRecordingId;
    std::optional<QString> continuedByRecordingId;

    /// The use case named by `useCaseType`; `general` when it names none.
    [[nodiscard]] UseCaseType useCase() const;
    /// The status named by `status`; `uploaded` when it names none.
    [[nodiscard]] RecordingStatus recordingStatus() const;
    [[nodiscard]] bool isReady() const { return recordingStatus() == RecordingStatus::ready; }
    [[nodiscard]] bool isFailed() const { return recordingStatus() == RecordingStatus::failed; }
    /// Neither ready nor failed (an unknown status counts as processing).
    [[nodiscard]] bool isProcessing() const { return !isReady() && !isFailed(); }

    static Recording fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Recording &, const Recording &) = default;
};
size_t qHash(const Recording &recording, size_t seed = 0);

/// One page of the recording list.
struct RecordingListResponse
{
    QList<Recording> items;
    qint64 total = 0;

    static RecordingListResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that creates a recording.
struct RecordingCreate
{
    std::optional<QString> title;
    std::optional<QString> description;
    QString useCaseType;
    QString sourceType;
    std::optional<QString> language;
    std::optional<QString> continuesRecordingId;

    RecordingCreate() = default;
    RecordingCreate(std::optional<QString> title, UseCaseType useCase, SourceType source,
        std::optional<QString> language = std::nullopt, std::optional<QString> description = std::nullopt,
        std::optional<QString> continuesRecordingId = std::nullopt);

    static RecordingCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that renames a recording or changes its use case; absent members stay.
struct RecordingUpdate
{
    std::optional<QString> title;
    std::optional<QString> useCaseType;

    RecordingUpdate() = default;
    RecordingUpdate(std::optional<QString> title, std::optional<UseCaseType> useCase);

    static RecordingUpdate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer of the processing-status poll.
struct RecordingStatusResponse
{
    QString status;
    std::optional<QString> transcriptStatus;
    std::optional<QString> summaryStatus;
    std::optional<QString> errorMessage;
    std::optional<double> durationSeconds;

    /// The status named by `status`; `uploaded` when it names none.
    [[nodiscard]] RecordingStatus recordingStatus() const;
    [[nodiscard]] bool isReady() const { return recordingStatus() == RecordingStatus::ready; }
    [[nodiscard]] bool isFailed() const { return recordingStatus() == RecordingStatus::failed; }
    /// Ready or failed: polling can stop.
    [[nodiscard]] bool isFinished() const { return isReady() || isFailed(); }

    static RecordingStatusResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
