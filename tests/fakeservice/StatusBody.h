#pragma once

#include <QJsonObject>
#include <QString>

namespace quillet::test {

/// A recording's status as the service reports it, transcript and summary
/// still pending; `extra` adds or overrides fields ("error_message",
/// "duration_seconds", …).
inline QJsonObject statusJson(const QString &status, const QJsonObject &extra = {})
{
    QJsonObject o {{"status", status}, {"transcript_status", "pending"}, {"summary_status", "pending"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace quillet::test
