#pragma once

// The question records of the service client: questions and cited answers,
// saved question threads with their messages and bodies, and the playback
// address answer.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "quilletkit/Json.h"

namespace quilletkit {

/// The body of a question.
struct AskRequest
{
    QString question;

    static AskRequest fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One span of a recording that an answer rests on.
struct Citation
{
    QString recordingId;
    QString recordingTitle;
    double startTime = 0;
    double endTime = 0;
    QString snippet;

    /// "r7-12.0-15.5": recording and span; citations of one span share it.
    [[nodiscard]] QString id() const;

    static Citation fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const Citation &, const Citation &) = default;
};
size_t qHash(const Citation &value, size_t seed = 0);

/// The answer to a question.
struct AskResponse
{
    QString answer;
    bool found = false;
    QList<Citation> citations;

    static AskResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A saved question thread without its messages. Identity: `id`.
struct AskThread
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> orgId;
    QDateTime createdAt;
    QDateTime updatedAt;

    static AskThread fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One message of a question thread. Identity: `id`.
struct AskThreadMessage
{
    QString id;
    /// Who wrote it, as the service names it.
    QString role;
    QString text;
    QList<Citation> citations;
    std::optional<bool> found;
    QDateTime createdAt;

    static AskThreadMessage fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A question thread with its messages. Identity: `id`.
struct AskThreadDetail
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> orgId;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<AskThreadMessage> messages;

    static AskThreadDetail fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer to a new question in a thread.
struct AskThreadMessageResponse
{
    AskThreadMessage userMessage;
    AskThreadMessage assistantMessage;
    AskThread thread;

    static AskThreadMessageResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that creates a question thread, optionally within a workspace.
struct AskThreadCreate
{
    std::optional<QString> orgId;

    static AskThreadCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body that renames a question thread.
struct AskThreadRename
{
    QString title;

    static AskThreadRename fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of a new question in a thread.
struct AskThreadMessageCreate
{
    QString question;

    static AskThreadMessageCreate fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The answer that gives a recording's playback address, as unchecked text.
struct AudioURLResponse
{
    QString url;

    static AudioURLResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
};

} // namespace quilletkit
