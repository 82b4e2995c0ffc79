#include "live/LiveProtocol.h"

#include "BuildConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

namespace quillet::live {

std::optional<QUrl> socketUrl(const QUrl &baseURL, const QString &recordingId, const QString &token)
{
    if (recordingId.isEmpty() || recordingId == u"." || recordingId == u"..")
        return std::nullopt;
    QUrl url;
    url.setScheme(baseURL.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString host = baseURL.host();
    if (host.isEmpty())
        host = QUrl(build::serviceURL()).host();
    if (host.isEmpty())
        return std::nullopt;
    url.setHost(host);
    if (baseURL.port() >= 0)
        url.setPort(baseURL.port());
    // The id is one segment: a "/" or "?" in it cannot change the route.
    const QByteArray segment = QUrl::toPercentEncoding(recordingId);
    url.setPath(QStringLiteral("/api/ws/live/") + QString::fromLatin1(segment), QUrl::StrictMode);
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString startMessage()
{
    return QStringLiteral(R"({"type":"start","format":"pcm_s16le","sample_rate":16000,"channels":1})");
}

QString doneMessage()
{
    return QStringLiteral(R"({"type":"done","mime_type":"pcm_s16le"})");
}

std::optional<Segment> Segment::fromServerObject(const QJsonObject &object)
{
    const QJsonValue start = object.value(u"start");
    const QJsonValue end = object.value(u"end");
    const QJsonValue text = object.value(u"text");
    if (!start.isDouble() || !end.isDouble() || !text.isString())
        return std::nullopt;
    return Segment {QUuid::createUuid(), float(start.toDouble()), float(end.toDouble()), text.toString()};
}

std::optional<ServerMessage> parseServerMessage(const QByteArray &utf8)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue type = root.value(u"type");
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == u"segments") {
        const QJsonValue list = root.value(u"segments");
        if (!list.isArray())
            return std::nullopt;
        SegmentsMessage message;
        for (const QJsonValue &element : list.toArray()) {
            if (!element.isObject())
                continue;
            if (auto segment = Segment::fromServerObject(element.toObject()))
                message.segments.append(*segment);
        }
        const QJsonValue replace = root.value(u"replace");
        message.replace = replace.isBool() && replace.toBool();
        return message;
    }
    if (kind == u"done") {
        const QJsonValue id = root.value(u"recording_id");
        if (!id.isString())
            return DoneMessage {std::nullopt};
        // An id the socket's address cannot carry (a lone surrogate comes
        // back as U+FFFD) names no recording of ours: the message is refused.
        const QString text = id.toString();
        if (QString::fromUtf8(text.toUtf8()) != text)
            return std::nullopt;
        return DoneMessage {text};
    }
    if (kind == u"error") {
        const QJsonValue text = root.value(u"message");
        return ErrorMessage {text.isString() ? std::optional(text.toString()) : std::nullopt};
    }
    return std::nullopt;
}

namespace {
/// Merges `segments` over the entries from `from` on, looked up by start.
void mergeIndexed(QList<Segment> &current, qsizetype from, const QList<Segment> &segments);
} // namespace

qsizetype applySegments(QList<Segment> &current, const SegmentsMessage &message)
{
    const auto byStart = [](const Segment &a, const Segment &b) { return a.start < b.start; };
    if (message.replace) {
        current = message.segments;
        std::stable_sort(current.begin(), current.end(), byStart);
        return 0;
    }
    if (message.segments.isEmpty())
        return current.size();
    // A new segment lands on the first entry, in list order, that starts less
    // than 0.2 s from it. Entries are looked up by start, so a message of
    // many segments costs n log n rather than a scan of the list per segment.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.2f; };
    // The list is in time order: entries starting well before the message's
    // earliest segment can match none of it and stay where they are, so a
    // message about the last seconds touches only the list's tail.
    const float earliest = std::min_element(message.segments.cbegin(), message.segments.cend(), byStart)->start;
    const qsizetype from = std::lower_bound(current.cbegin(), current.cend(), earliest - 0.25f,
                               [](const Segment &segment, float start) { return segment.start < start; })
        - current.cbegin();
    // A message of a few segments about the last seconds meets a tail of a
    // few entries (its own appended ones counted): a look along it costs
    // less than an index, and finds the same entry.
    const qsizetype reach = current.size() - from + message.segments.size();
    if (reach * message.segments.size() <= 256) {
        for (const Segment &segment : message.segments) {
            qsizetype at = from;
            while (at < current.size() && !near(current.at(at).start, segment.start))
                ++at;
            if (at < current.size())
                current[at] = segment;
            else
                current.append(segment);
        }
    } else {
        mergeIndexed(current, from, message.segments);
    }
    if (!std::is_sorted(current.cbegin() + from, current.cend(), byStart))
        std::stable_sort(current.begin() + from, current.end(), byStart);
    return from;
}

namespace {
void mergeIndexed(QList<Segment> &current, qsizetype from, const QList<Segment> &segments)
{
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.2f; };
    std::multimap<float, qsizetype> positions;
    for (qsizetype i = from; i < current.size(); ++i)
        positions.emplace(current.at(i).start, i);
    for (const Segment &segment : segments) {
        // A little wider than the match, which is then judged exactly.
        const auto end = positions.upper_bound(segment.start + 0.25f);
        auto first = positions.end();
        for (auto it = positions.lower_bound(segment.start - 0.25f); it != end; ++it) {
            if (near(it->first, segment.start) && (first == positions.end() || it->second < first->second))
                first = it;
        }
        if (first != positions.end()) {
            const qsizetype at = first->second;
            positions.erase(first);
            current[at] = segment;
            positions.emplace(segment.start, at);
        } else {
            positions.emplace(segment.start, current.size());
            current.append(segment);
        }
    }
}
} // namespace

} // namespace quillet::live
