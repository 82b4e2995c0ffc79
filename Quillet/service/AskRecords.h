#pragma once

// Questions answered over recordings: answers, citations, saved threads and
// the bodies of the ask operations.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

#include "service/RecordSupport.h"

namespace quillet {

/// One span of one recording that supports an answer.
struct Citation
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString recordingId MEMBER recordingId)
    Q_PROPERTY(QString recordingTitle MEMBER recordingTitle)
    Q_PROPERTY(double startTime MEMBER startTime)
    Q_PROPERTY(double endTime MEMBER endTime)
    Q_PROPERTY(QString snippet MEMBER snippet)
public:
    QString recordingId;
    QString recordingTitle;
    /// Seconds from the start of the recording.
    double startTime = 0;
    double endTime = 0;
    QString snippet;

    /// "rec-1-12.0": the recording id, a hyphen and the start time as its
    /// shortest text, so one span of one recording is one item in a list.
    [[nodiscard]] QString id() const;

    static Citation fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Citation &, const Citation &) = default;
};
[[nodiscard]] size_t qHash(const Citation &citation, size_t seed = 0) noexcept;

/// The answer to a single question.
struct AskResponse
{
    Q_GADGET
    Q_PROPERTY(QString answer MEMBER answer)
    Q_PROPERTY(bool found MEMBER found)
    Q_PROPERTY(QVariantList citations READ qmlCitations)
public:
    QString answer;
    /// Whether the service found anything that answers the question.
    bool found = false;
    QList<Citation> citations;

    static AskResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantList qmlCitations() const { return qmlList(citations); }
};

/// A saved conversation as listed.
struct AskThread
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QVariant title READ qmlTitle)
    Q_PROPERTY(QVariant orgId READ qmlOrgId)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
    Q_PROPERTY(QDateTime updatedAt MEMBER updatedAt)
public:
    QString id;
    std::optional<QString> title;
    /// The workspace the thread belongs to.
    std::optional<QString> orgId;
    QDateTime createdAt;
    QDateTime updatedAt;

    static AskThread fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AskThread &, const AskThread &) = default;
    [[nodiscard]] QVariant qmlTitle() const { return qmlOptional(title); }
    [[nodiscard]] QVariant qmlOrgId() const { return qmlOptional(orgId); }
};
[[nodiscard]] size_t qHash(const AskThread &thread, size_t seed = 0) noexcept;

/// One message of a conversation: a question or an answer.
struct AskThreadMessage
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariantList citations READ qmlCitations)
    Q_PROPERTY(QVariant found READ qmlFound)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
public:
    QString id;
    /// Who wrote it, as the service names it (not interpreted).
    QString role;
    QString text;
    QList<Citation> citations;
    /// For an answer: whether anything was found.
    std::optional<bool> found;
    QDateTime createdAt;

    static AskThreadMessage fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AskThreadMessage &, const AskThreadMessage &) = default;
    [[nodiscard]] QVariantList qmlCitations() const { return qmlList(citations); }
    [[nodiscard]] QVariant qmlFound() const { return qmlOptional(found); }
};
[[nodiscard]] size_t qHash(const AskThreadMessage &message, size_t seed = 0) noexcept;

/// A conversation with its messages.
struct AskThreadDetail
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QVariant title READ qmlTitle)
    Q_PROPERTY(QVariant orgId READ qmlOrgId)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
    Q_PROPERTY(QDateTime updatedAt MEMBER updatedAt)
    Q_PROPERTY(QVariantList messages READ qmlMessages)
public:
    QString id;
    std::optional<QString> title;
    std::optional<QString> orgId;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<AskThreadMessage> messages;

    static AskThreadDetail fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariant qmlTitle() const { return qmlOptional(title); }
    [[nodiscard]] QVariant qmlOrgId() const { return qmlOptional(orgId); }
    [[nodiscard]] QVariantList qmlMessages() const { return qmlList(messages); }
};

/// The answer to a question asked inside a thread.
struct AskThreadMessageResponse
{
    AskThreadMessage userMessage;
    AskThreadMessage assistantMessage;
    AskThread thread;

    static AskThreadMessageResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

struct AskBody
{
    QString question;
    [[nodiscard]] QJsonObject toJson() const;
};

/// No workspace sends "{}".
struct AskThreadCreateBody
{
    std::optional<QString> org_id;
    [[nodiscard]] QJsonObject toJson() const;
};

struct AskThreadRenameBody
{
    QString title;
    [[nodiscard]] QJsonObject toJson() const;
};

struct AskThreadMessageBody
{
    QString question;
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quillet
