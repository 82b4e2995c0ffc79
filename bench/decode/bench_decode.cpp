// Decoding a long transcript and a full library page, each measured against
// QJsonDocument::fromJson alone on the same bytes in the same run.
//
// The benchmarks run QUILLET_DECODE_RUNS times (default 7), each decode right
// after its parse, so that a change in the machine's load falls on both. Each
// ratio is the median of the runs' ratios; the line before the last gives
// their spread:
//   decode spread over N runs (min-max): transcript_ratio=A-B list_ratio=C-D
//   decode: transcript_ratio=T list_ratio=L

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "service/RecordingRecords.h"
#include "service/TranscriptRecords.h"

namespace {

using namespace quillet;

const QString kWords[] = {QStringLiteral("we"), QStringLiteral("should"), QStringLiteral("ship"), QStringLiteral("the"),
    QStringLiteral("release"), QStringLiteral("before"), QStringLiteral("friday"), QStringLiteral("because"),
    QStringLiteral("customers"), QStringLiteral("asked"), QStringLiteral("about"), QStringLiteral("pricing"),
    QStringLiteral("timeline"), QStringLiteral("and"), QStringLiteral("scope")};

// Builds a repeatable sentence: the same seed and length give the same text, so the inputs don't
// vary between runs. The seed sets the first word and each next one lies three places on, wrapping
// at the 15 words of kWords, so a long sentence cycles through five of them. Seed 1 with 4 words
// takes indexes 7, 10, 13 and 16 % 15 = 1: "because about and should."
QString sentence(int seed, int words)
{
    QString out;
    for (int i = 0; i < words; ++i) {
        if (i)
            out += u' ';
        out += kWords[(seed * 7 + i * 3) % std::size(kWords)];
    }
    return out + u'.';
}

// About 2 MB: 8,000 segments with speakers and confidences, and the full text.
QByteArray transcriptBytes()
{
    QJsonArray segments;
    QString fullText;
    for (int i = 0; i < 8000; ++i) {
        const QString text = sentence(i, 14);
        // Segment 7 runs from 17.5 to 19.75 s, which leaves a gap of 0.25 s before segment 8
        // starts at 20.
        QJsonObject segment {{QStringLiteral("id"), QStringLiteral("seg-%1").arg(i)},
            {QStringLiteral("start_time"), i * 2.5}, {QStringLiteral("end_time"), i * 2.5 + 2.25},
            {QStringLiteral("text"), text}};
        // Every tenth segment goes without the key, so the decoder meets absent fields as well as
        // filled ones. The numbers stay within 1 to 3 to match the speakers listed below: segment
        // 7 gets 7 % 3 + 1 = 2.
        if (i % 10 != 0)
            segment.insert(QStringLiteral("speaker_label"), QStringLiteral("Speaker %1").arg(i % 3 + 1));
        // Left out of every fourth segment; together with the rule above, segments 0, 20, 40 and
        // so on lack both keys. Values lie between 0.50 and 0.99, 0.57 for segment 7.
        if (i % 4 != 0)
            segment.insert(QStringLiteral("confidence"), 0.5 + (i % 50) / 100.0);
        segments.append(segment);
        fullText += text + u' ';
    }
    QJsonArray speakers;
    for (int i = 1; i <= 3; ++i)
        speakers.append(QJsonObject {{QStringLiteral("id"), QStringLiteral("sp-%1").arg(i)},
            {QStringLiteral("label"), QStringLiteral("Speaker %1").arg(i)}});
    const QJsonObject transcript {{QStringLiteral("recording_id"), QStringLiteral("rec-1")},
        {QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("full_text"), fullText}, {QStringLiteral("segments"), segments},
        {QStringLiteral("speakers"), speakers}};
    return QJsonDocument(transcript).toJson(QJsonDocument::Compact);
}

// A library page of 1,000 recordings with waveform peaks and snippets.
QByteArray listBytes()
{
    QJsonArray items;
    for (int i = 0; i < 1000; ++i) {
        // Peaks lie between 0.00 and 0.99. As 13 shares no factor with 100, the 48 values of one
        // recording all differ; for recording 5, p = 8 gives (5 + 104) % 100 = 9, so 0.09.
        QJsonArray peaks;
        for (int p = 0; p < 48; ++p)
            peaks.append(((i + p * 13) % 100) / 100.0);
        // The timestamps come both with and without milliseconds, and description is an explicit
        // null, a different input from the missing folder_id below.
        QJsonObject item {{QStringLiteral("id"), QStringLiteral("rec-%1").arg(i)},
            {QStringLiteral("title"), sentence(i, 4)}, {QStringLiteral("use_case_type"), QStringLiteral("meeting")},
            {QStringLiteral("source_type"), QStringLiteral("upload")},
            {QStringLiteral("language"), QStringLiteral("en")}, {QStringLiteral("duration_seconds"), 60.0 + i},
            {QStringLiteral("status"), QStringLiteral("ready")},
            {QStringLiteral("transcript_status"), QStringLiteral("done")},
            {QStringLiteral("summary_status"), QStringLiteral("done")},
            {QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00Z")},
            {QStringLiteral("updated_at"), QStringLiteral("2024-05-01T10:05:00.250Z")},
            {QStringLiteral("snippet"), sentence(i + 1, 20)},
            {QStringLiteral("owner_name"), QStringLiteral("Ada Lovelace")}, {QStringLiteral("waveform_peaks"), peaks},
            {QStringLiteral("description"), QJsonValue::Null}};
        // A third of the recordings sit in one of seven folders; recording 9 goes to folder-2.
        if (i % 3 == 0)
            item.insert(QStringLiteral("folder_id"), QStringLiteral("folder-%1").arg(i % 7));
        items.append(item);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("items"), items}, {QStringLiteral("total"), 1000}})
        .toJson(QJsonDocument::Compact);
}

// Built on the first call and kept until the program ends, so the parse and the decode benchmark
// read the very same bytes and the reference stays valid.
const QByteArray &transcript()
{
    static const QByteArray bytes = transcriptBytes();
    return bytes;
}

const QByteArray &list()
{
    static const QByteArray bytes = listBytes();
    return bytes;
}

// The baseline of each ratio. DoNotOptimize keeps the compiler from dropping the unused document;
// freeing that document falls inside the timed loop, as freeing the record does in fullDecode.
void parseOnly(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// T can't be deduced from the arguments, so each caller names the record type that its bytes hold.
template <typename T> void fullDecode(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decodeBytes<T>(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_TranscriptParse(benchmark::State &state)
{
    parseOnly(state, transcript());
}
void BM_TranscriptDecode(benchmark::State &state)
{
    fullDecode<TranscriptResponse>(state, transcript());
}
void BM_ListParse(benchmark::State &state)
{
    parseOnly(state, list());
}
void BM_ListDecode(benchmark::State &state)
{
    fullDecode<RecordingList>(state, list());
}

// Benchmarks run in the order registered here, so keep each decode directly behind its parse. main
// looks the results up by these function names as strings; a rename has to be made in both places.
BENCHMARK(BM_TranscriptParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDecode)->Unit(benchmark::kMillisecond);

struct Spread
{
    // -1 stands for no measurement, which a ratio of two durations can't be.
    double median = -1;
    double least = -1;
    double most = -1;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

} // namespace

int main(int argc, char **argv)
{
    // Removes the library's own flags from argv, so it must come before the check for leftover
    // arguments.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A variable that is set but empty, zero, negative or not a number still gives one run, not
    // the default 7, so both ratio lists end up with at least one entry.
    const int runs = qEnvironmentVariableIsSet("QUILLET_DECODE_RUNS")
        ? std::max(1, qEnvironmentVariableIntValue("QUILLET_DECODE_RUNS"))
        : 7;
    // Asking for the sizes also builds both inputs, before any benchmark starts.
    std::printf("transcript: %lld bytes, list: %lld bytes\n", static_cast<long long>(transcript().size()),
        static_cast<long long>(list().size()));
    quillet::bench::RatioReporter reporter;
    std::vector<double> transcriptRatios;
    std::vector<double> listRatios;
    for (int run = 0; run < runs; ++run) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // Read inside the loop, after each pass, so that every run adds one ratio to each list and
        // the spread has something to compare.
        transcriptRatios.push_back(reporter.ratio("BM_TranscriptDecode", "BM_TranscriptParse"));
        listRatios.push_back(reporter.ratio("BM_ListDecode", "BM_ListParse"));
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    const Spread transcriptSpread = spreadOf(transcriptRatios);
    const Spread listSpread = spreadOf(listRatios);
    std::printf("decode spread over %d runs (min-max): transcript_ratio=%.2f-%.2f list_ratio=%.2f-%.2f\n", runs,
        transcriptSpread.least, transcriptSpread.most, listSpread.least, listSpread.most);
    std::printf("decode: transcript_ratio=%.2f list_ratio=%.2f\n", transcriptSpread.median, listSpread.median);
    return 0;
}
