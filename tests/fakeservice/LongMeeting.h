#pragma once

// The data of a heavy user, for measuring long lists: a day-long recording
// (thousands of transcript segments from several speakers, thousands of
// waveform peaks, many action items), a long Ask conversation with citations
// and a long direct-message thread. Deterministic: every call gives the same
// JSON, so a benchmark can tell the rows it expects on screen.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quillet::test::longmeeting {

inline constexpr int segmentCount = 8000;
inline constexpr int speakerCount = 6;
inline constexpr int peakCount = 6000;
inline constexpr int actionItemCount = 150;
inline constexpr int exchangeCount = 300;
inline constexpr int messageCount = 2000;

inline const QString recordingId = QStringLiteral("rec-long");
inline const QString recordingTitle = QStringLiteral("All-day planning workshop");
inline const QString askThreadId = QStringLiteral("thread-long");
inline const QString dmThreadId = QStringLiteral("dm-long");

/// The text of segment `index` (0-based) of the long transcript.
[[nodiscard]] QString segmentText(int index);
/// The question and answer of exchange `index` of the long Ask conversation.
[[nodiscard]] QString question(int index);
[[nodiscard]] QString answer(int index);
/// The body of message `index` of the long message thread.
[[nodiscard]] QString messageBody(int index);

/// The recording as GET /recordings/:id answers it, created at `created`.
[[nodiscard]] QJsonObject recording(const QDateTime &created);
[[nodiscard]] QJsonObject transcript();
[[nodiscard]] QJsonObject summary();
/// The Ask conversation with its messages, as GET /memory/threads/:id answers it.
[[nodiscard]] QJsonObject askThread(const QDateTime &asked);
/// The direct-message thread between the demo user and "user-sam" in `orgId`.
[[nodiscard]] QJsonObject dmThread(const QString &orgId, const QDateTime &created);
/// Its messages, oldest first, the last sent at `last`.
[[nodiscard]] QJsonArray dmMessages(const QDateTime &last);

} // namespace quillet::test::longmeeting
