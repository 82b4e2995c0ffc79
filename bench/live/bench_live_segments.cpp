// Taking in one "segments" message of 100,000 segments from the live socket,
// measured against QJsonDocument::fromJson alone on the same bytes in the same
// run: into an empty transcript (every segment appended), and over a
// transcript of as many segments, each of which the message rewrites. And a
// 30-minute live session, a message every 2.5 s that rewrites the last
// segment and adds one, taken in by the live screen's rows against a bare
// list that only appends what each message parses to.

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include <cstdio>
#include <map>
#include <string>
#include <variant>

#include "RatioReporter.h"
#include "live/LiveProtocol.h"
#include "live/LiveSegmentsModel.h"

namespace {

using namespace quillet;

constexpr int kSegments = 100000;

// Segments 2.5 s apart, each `shift` seconds later than its slot.
QByteArray messageBytes(double shift)
{
    QByteArray json = R"({"type":"segments","segments":[)";
    for (int i = 0; i < kSegments; ++i) {
        if (i)
            json += ',';
        json += R"({"start":)" + QByteArray::number(i * 2.5 + shift) + R"(,"end":)"
            + QByteArray::number(i * 2.5 + shift + 2) + R"(,"text":"we should ship the release before friday"})";
    }
    return json + "]}";
}

const QByteArray &message()
{
    static const QByteArray bytes = messageBytes(0);
    return bytes;
}

QList<live::Segment> taken(const QByteArray &bytes, QList<live::Segment> current)
{
    const auto parsed = live::parseServerMessage(bytes);
    live::applySegments(current, std::get<live::SegmentsMessage>(*parsed));
    return current;
}

void BM_Parse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(message()));
}

void BM_IntoEmpty(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(taken(message(), {}));
}

void BM_OverAsMany(benchmark::State &state)
{
    const QList<live::Segment> before = taken(messageBytes(0.1), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(taken(message(), before));
}

constexpr int kSessionMessages = 720; // 30 minutes, one every 2.5 s

const QList<QByteArray> &sessionMessages()
{
    static const QList<QByteArray> messages = [] {
        QList<QByteArray> list;
        for (int i = 0; i < kSessionMessages; ++i) {
            const QByteArray last = QByteArray::number((i - 1) * 2.5 + 0.05);
            const QByteArray next = QByteArray::number(i * 2.5);
            list.append(R"({"type":"segments","segments":[)"
                + (i > 0 ? R"({"start":)" + last + R"(,"end":)" + next + R"(,"text":"we should ship it, corrected"},)"
                         : QByteArray())
                + R"({"start":)" + next + R"(,"end":)" + next + R"(,"text":"we should ship the release"}]})");
        }
        return list;
    }();
    return messages;
}

void BM_SessionBare(benchmark::State &state)
{
    for (auto _ : state) {
        QList<live::Segment> bare;
        for (const QByteArray &bytes : sessionMessages()) {
            const auto parsed = live::parseServerMessage(bytes);
            bare.append(std::get<live::SegmentsMessage>(*parsed).segments);
        }
        benchmark::DoNotOptimize(bare.size());
    }
}

void BM_SessionRows(benchmark::State &state)
{
    for (auto _ : state) {
        LiveSegmentsModel rows;
        for (const QByteArray &bytes : sessionMessages()) {
            const auto parsed = live::parseServerMessage(bytes);
            rows.apply(std::get<live::SegmentsMessage>(*parsed));
        }
        benchmark::DoNotOptimize(rows.rowCount());
    }
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntoEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverAsMany)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("message: %lld bytes, %d segments\n", static_cast<long long>(message().size()), kSegments);
    quillet::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    std::printf("live_segments: into_empty_ratio=%.2f over_as_many_ratio=%.2f session_rows_vs_bare_ratio=%.2f\n",
        reporter.ratio("BM_IntoEmpty", "BM_Parse"), reporter.ratio("BM_OverAsMany", "BM_Parse"),
        reporter.ratio("BM_SessionRows", "BM_SessionBare"));
    return 0;
}
