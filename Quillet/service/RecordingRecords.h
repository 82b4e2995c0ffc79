#pragma once

// A recording as the service keeps it, what hangs off it (processing state,
// share link, audio address, folders, comments) and the bodies that change it.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"
#include "quilletkit/WireVocabulary.h"

namespace quillet {

/// A recording. Vocabulary members hold the service's words unchanged;
/// `useCase()` and `recordingStatus()` interpret them.
struct Recording
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QVariant description READ qmlDescription)
    Q_PROPERTY(QString useCaseType MEMBER useCaseType)
    Q_PROPERTY(QString sourceType MEMBER sourceType)
    Q_PROPERTY(QVariant language READ qmlLanguage)
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString transcriptStatus MEMBER transcriptStatus)
    Q_PROPERTY(QString summaryStatus MEMBER summaryStatus)
    Q_PROPERTY(QVariant errorMessage READ qmlErrorMessage)
    Q_PROPERTY(QVariant folderId READ qmlFolderId)
    Q_PROPERTY(QVariant shareToken READ qmlShareToken)
    Q_PROPERTY(QString createdAt MEMBER createdAt)
    Q_PROPERTY(QString updatedAt MEMBER updatedAt)
    Q_PROPERTY(QVariant snippet READ qmlSnippet)
    Q_PROPERTY(QVariant ownerName READ qmlOwnerName)
    Q_PROPERTY(QVariant sharedOrgId READ qmlSharedOrgId)
    Q_PROPERTY(QList<double> waveformPeaks READ qmlWaveformPeaks)
    Q_PROPERTY(QVariant continuesRecordingId READ qmlContinuesRecordingId)
    Q_PROPERTY(QVariant continuedByRecordingId READ qmlContinuedByRecordingId)
    Q_PROPERTY(QDateTime createdDate READ qmlCreatedDate)
public:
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
    /// The service's failure text.
    std::optional<QString> errorMessage;
    /// The folder it lies in; none for no folder.
    std::optional<QString> folderId;
    /// Token of the public share link; none when there is no link.
    std::optional<QString> shareToken;
    /// ISO 8601 text as received (see `createdDate()`).
    QString createdAt;
    QString updatedAt;
    std::optional<QString> snippet;
    std::optional<QString> ownerName;
    /// The workspace it is shared with.
    std::optional<QString> sharedOrgId;
    std::optional<QList<double>> waveformPeaks;
    /// The recording this one continues after a lost live connection.
    std::optional<QString> continuesRecordingId;
    /// The recording that continues this one.
    std::optional<QString> continuedByRecordingId;

    /// The use case, `general` for a word the client does not know.
    [[nodiscard]] quilletkit::UseCaseType useCase() const;
    /// The processing state, `uploaded` for a word the client does not know.
    [[nodiscard]] quilletkit::RecordingStatus recordingStatus() const;
    /// `createdAt` as an instant, none when it is not ISO 8601 text.
    [[nodiscard]] std::optional<QDateTime> createdDate() const;

    static Recording fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Recording &, const Recording &) = default;

    [[nodiscard]] QVariant qmlDescription() const { return qmlOptional(description); }
    [[nodiscard]] QVariant qmlLanguage() const { return qmlOptional(language); }
    [[nodiscard]] QVariant qmlErrorMessage() const { return qmlOptional(errorMessage); }
    [[nodiscard]] QVariant qmlFolderId() const { return qmlOptional(folderId); }
    [[nodiscard]] QVariant qmlShareToken() const { return qmlOptional(shareToken); }
    [[nodiscard]] QVariant qmlSnippet() const { return qmlOptional(snippet); }
    [[nodiscard]] QVariant qmlOwnerName() const { return qmlOptional(ownerName); }
    [[nodiscard]] QVariant qmlSharedOrgId() const { return qmlOptional(sharedOrgId); }
    [[nodiscard]] QList<double> qmlWaveformPeaks() const { return waveformPeaks.value_or(QList<double>()); }
    [[nodiscard]] QVariant qmlContinuesRecordingId() const { return qmlOptional(continuesRecordingId); }
    [[nodiscard]] QVariant qmlContinuedByRecordingId() const { return qmlOptional(continuedByRecordingId); }
    /// Invalid when `createdAt` does not parse.
    [[nodiscard]] QDateTime qmlCreatedDate() const { return createdDate().value_or(QDateTime()); }
};
[[nodiscard]] size_t qHash(const Recording &recording, size_t seed = 0) noexcept;

/// One page of the library.
struct RecordingList
{
    QList<Recording> items;
    /// The total count the service reports for the query.
    qint64 total = 0;

    static RecordingList fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer of the processing poll.
struct ProcessingStatus
{
    Q_GADGET
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString transcriptStatus MEMBER transcriptStatus)
    Q_PROPERTY(QString summaryStatus MEMBER summaryStatus)
    Q_PROPERTY(QVariant errorMessage READ qmlErrorMessage)
    Q_PROPERTY(QVariant durationSeconds READ qmlDurationSeconds)
    Q_PROPERTY(bool isTerminal READ isTerminal)
public:
    QString status;
    QString transcriptStatus;
    QString summaryStatus;
    std::optional<QString> errorMessage;
    std::optional<double> durationSeconds;

    /// The processing state, `uploaded` for a word the client does not know.
    [[nodiscard]] quilletkit::RecordingStatus recordingStatus() const;
    /// True once `status` is "ready" or "failed".
    [[nodiscard]] bool isTerminal() const;

    static ProcessingStatus fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlErrorMessage() const { return qmlOptional(errorMessage); }
    [[nodiscard]] QVariant qmlDurationSeconds() const { return qmlOptional(durationSeconds); }
};

/// The answer to creating a public share link.
struct ShareLinkResponse
{
    QString id;
    QString shareToken;

    static ShareLinkResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The playback address of a recording's audio (text; made a URL where used).
struct AudioURLResponse
{
    QString url;

    static AudioURLResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer to e-mailing a summary.
struct EmailSummaryResponse
{
    bool delivered = false;
    /// The address it went to.
    QString to;

    static EmailSummaryResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A library folder.
struct FolderOut
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QVariant color READ qmlColor)
    Q_PROPERTY(qint64 recordingCount MEMBER recordingCount)
public:
    QString id;
    QString name;
    std::optional<QString> color;
    qint64 recordingCount = 0;

    static FolderOut fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const FolderOut &, const FolderOut &) = default;
    [[nodiscard]] QVariant qmlColor() const { return qmlOptional(color); }
};
[[nodiscard]] size_t qHash(const FolderOut &folder, size_t seed = 0) noexcept;

/// A comment on a recording.
struct RecordingComment
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString recordingId MEMBER recordingId)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QVariant authorName READ qmlAuthorName)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    QString recordingId;
    QString userId;
    std::optional<QString> authorName;
    QString body;
    QDateTime createdAt;

    static RecordingComment fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const RecordingComment &, const RecordingComment &) = default;
    [[nodiscard]] QVariant qmlAuthorName() const { return qmlOptional(authorName); }
};
[[nodiscard]] size_t qHash(const RecordingComment &comment, size_t seed = 0) noexcept;

struct CreateRecordingBody
{
    std::optional<QString> title;
    QString useCaseType;
    QString sourceType;
    std::optional<QString> language;
    std::optional<QString> continuesRecordingId;

    static CreateRecordingBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct UpdateRecordingBody
{
    std::optional<QString> title;
    std::optional<QString> useCaseType;

    static UpdateRecordingBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// Moves a recording; no folder takes it out of every folder ("{}").
struct MoveFolderBody
{
    std::optional<QString> folder_id;

    static MoveFolderBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CreateFolderBody
{
    QString name;
    std::optional<QString> color;

    static CreateFolderBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct UpdateFolderBody
{
    QString name;

    static UpdateFolderBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CommentCreateBody
{
    QString body;

    static CommentCreateBody fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quillet
