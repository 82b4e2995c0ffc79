#pragma once

// Measures how long the interface thread stops turning while a step runs:
//
//     const double ms = test::longestStallWhile([&] { QCoro::waitFor(model.save()); });
//     QVERIFY2(ms < test::stallBudgetMs, qPrintable(QString::number(ms)));

#include "StallProbe.h"

#include <functional>

namespace quillet::test {

/// The steps' fakes take 500 ms: a step run on this thread stalls it that
/// long at least. The budget leaves room for a loaded machine (all suites run
/// in parallel on as few as two cores) descheduling the thread, which the
/// product cannot prevent; the frame-sized figure is the benchmark's to measure.
constexpr double stallBudgetMs = 400;

/// Runs `step` (which spins this thread's event loop until it is done, as
/// QCoro::waitFor does) under a stall probe; returns the longest stall seen.
inline double longestStallWhile(const std::function<void()> &step)
{
    StallProbe probe;
    probe.start();
    step();
    const double longest = probe.longestStallMs();
    probe.stop();
    return longest;
}

} // namespace quillet::test
