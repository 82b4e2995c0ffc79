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

void applySegments(QList<Segment> &current, const SegmentsMessage &message)
{
    const auto byStart = [](const Segment &a, const Segment &b) { return a.start < b.start; };
    if (message.replace) {
        current = message.segments;
        std::stable_sort(current.begin(), current.end(), byStart);
        return;
    }
    // A new segment lands on the first entry, in list order, that starts less
    // than 0.2 s from it. Entries are looked up by start, so a message of
    // many segments costs n log n rather than a scan of the list per segment.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.2f; };
    std::multimap<float, qsizetype> positions;
    for (qsizetype i = 0; i < current.size(); ++i)
        positions.emplace(current.at(i).start, i);
    for (const Segment &segment : message.segments) {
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
    std::stable_sort(current.begin(), current.end(), byStart);
}

} // namespace quillet::live
