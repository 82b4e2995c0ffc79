#pragma once

// A console reporter for the benchmarks that judge one figure against another
// of the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quillet::bench {

// Prints as usual and keeps each benchmark's time per iteration in the last run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    /// `full`'s time over `base`'s; -1 when either did not run.
    [[nodiscard]] double ratio(const std::string &full, const std::string &base) const
    {
        const auto f = m_perIteration.find(full);
        const auto b = m_perIteration.find(base);
        return f == m_perIteration.end() || b == m_perIteration.end() || b->second <= 0 ? -1 : f->second / b->second;
    }

private:
    std::map<std::string, double> m_perIteration;
};

} // namespace quillet::bench
