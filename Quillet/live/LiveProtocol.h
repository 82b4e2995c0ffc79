#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace quillet::live {

/// The live socket's address: ws(s)://host[:port]/api/ws/live/<id>?token=…;
/// none when the id is empty, "." or "..". The base URL's path is not used; a
/// base URL without host takes the build's service host.
[[nodiscard]] std::optional<QUrl> socketUrl(const QUrl &baseURL, const QString &recordingId, const QString &token);

/// The first text message of every connection.
[[nodiscard]] QString startMessage();
/// The text message that ends the audio.
[[nodiscard]] QString doneMessage();

/// One transcript segment as the screen shows it; every segment made gets a new id.
struct Segment
{
    QUuid id;
    float start = 0;
    float end = 0;
    QString text;

    /// From one element of a "segments" message: "start" and "end" numbers,
    /// "text" a string; none otherwise.
    static std::optional<Segment> fromServerObject(const QJsonObject &object);
};

struct SegmentsMessage
{
    QList<Segment> segments;
    bool replace = false;
};
struct DoneMessage
{
    std::optional<QString> recordingId;
};
struct ErrorMessage
{
    std::optional<QString> message;
};
using ServerMessage = std::variant<SegmentsMessage, DoneMessage, ErrorMessage>;

/// Reads one text frame; none for anything that is not a known message.
[[nodiscard]] std::optional<ServerMessage> parseServerMessage(const QByteArray &utf8);

/// Applies a "segments" message to the transcript, in place: replaces it all,
/// or merges each new segment over the first one starting less than 0.2 s
/// away (else appends), then keeps the list stably ordered by start. `current`
/// is in that order, as this leaves it. Returns the first index whose entry
/// may have changed: the entries before it are untouched, and a merge never
/// shortens the list.
qsizetype applySegments(QList<Segment> &current, const SegmentsMessage &message);

} // namespace quillet::live
