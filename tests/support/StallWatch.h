#pragma once

// Measures how long the interface thread stops turning while a step runs:
//
//     const double ms = test::longestStallWhile([&] { QCoro::waitFor(model.save()); });
//     QVERIFY2(ms < test::stallBudgetMs, qPrintable(QString::number(ms)));

#include "StallProbe.h"

#include <functional>

namespace quillet::test {

/// One frame at 20 Hz: a step that holds the thread longer is felt.
constexpr double stallBudgetMs = 50;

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
