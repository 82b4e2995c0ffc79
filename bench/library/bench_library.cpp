/*
 * Times a LibraryModel taking in 10,000 generated recordings, and then a 100-row answer that
 * replaces them, beside the bare cost of copying the list. Each model benchmark prepares its
 * recordings and a new model before its timed loop, then applies the list and reads the row count.
 * The reporter stores every result under its benchmark's name, and main picks the summary figures
 * out by those names.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <map>

#include "library/LibraryModel.h"

using namespace quillet;

namespace {

// Both the recordings' dates and the model's clock start from this instant, so the grouping by
// date doesn't depend on the day of the run.
const QDateTime kNow(QDate(2024, 5, 15), QTime(12, 0), QTimeZone::utc());

// Recordings spread over two years, newest first, a few with broken dates.
QList<Recording> makeRecordings(int count, int offset = 0)
{
    QList<Recording> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Recording r;
        r.id = QStringLiteral("rec-%1").arg(i + offset);
        r.title = QStringLiteral("Recording %1").arg(i + offset);
        r.useCaseType = QStringLiteral("meeting");
        r.status = QStringLiteral("ready");
        r.durationSeconds = 60 + i % 3600;
        // Rows lie 6,300 s (1 h 45 min) apart, so row 9,999 is about 729 days old. Dates follow i
        // alone, while ids include the offset.
        r.createdAt
            = i % 997 == 0 ? QStringLiteral("garbage") : kNow.addSecs(-qint64(i) * 6300).toString(Qt::ISODateWithMs);
        list.append(r);
    }
    return list;
}

// Deletes the model handed out before, so a reference from an earlier call must no longer be used.
LibraryModel &newModel()
{
    static LibraryModel *model = nullptr;
    delete model;
    model = new LibraryModel;
    model->setClock([] { return kNow; }, QTimeZone("Europe/Berlin"));
    return *model;
}

// Baseline: copying the list, the least any apply must do.
void BM_CopyBaseline(benchmark::State &state)
{
    const QList<Recording> recordings = makeRecordings(10000);
    for (auto _ : state) {
        QList<Recording> copy = recordings;
        // QList shares its data on copy; without detach() only a reference count would be timed.
        copy.detach();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

void BM_GroupAndApply10k(benchmark::State &state)
{
    const QList<Recording> recordings = makeRecordings(10000);
    LibraryModel &model = newModel();
    for (auto _ : state) {
        model.applyRecordings(recordings);
        benchmark::DoNotOptimize(model.rows()->rowCount());
    }
}
BENCHMARK(BM_GroupAndApply10k)->Unit(benchmark::kMillisecond);

void BM_ApplySearchAnswerOver10k(benchmark::State &state)
{
    const QList<Recording> full = makeRecordings(10000);
    const QList<Recording> answer = makeRecordings(100, 50000);
    LibraryModel &model = newModel();
    for (auto _ : state) {
        // Refilling is left out of the time, so every timed apply goes from 10,000 rows to 100.
        state.PauseTiming();
        model.applyRecordings(full);
        state.ResumeTiming();
        model.applyRecordings(answer);
        benchmark::DoNotOptimize(model.rows()->rowCount());
    }
}
BENCHMARK(BM_ApplySearchAnswerOver10k)->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Looking up a benchmark that didn't run, such as one filtered out, yields 0.
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Real time per iteration, in milliseconds.
            ms[run.benchmark_name()]
                = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf(
        "library: baseline_copy_ms=%.3f (10,000 rows; target for both below: 16 ms)\n", reporter.ms["BM_CopyBaseline"]);
    std::printf("library: group_ms=%.3f apply_ms=%.3f\n", reporter.ms["BM_GroupAndApply10k"],
        reporter.ms["BM_ApplySearchAnswerOver10k"]);
    return 0;
}
