#pragma once

// Measures how long the interface thread stops turning while a step runs:
//
//     const double ms = test::longestStallWhile([&] { QCoro::waitFor(model.save()); });
//     QVERIFY2(ms < test::stallBudgetMs, qPrintable(QString::number(ms)));

#include "platform/SavedFiles.h"
#include "app/StallProbe.h"

#include <chrono>
#include <functional>
#include <thread>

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

/// A file writer as slow as the steps' fakes: a disk that takes 500 ms.
inline platform::FileWriter slowFileWriter()
{
    return [](const QString &path, const QByteArray &bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return platform::writeWholeFile(path, bytes);
    };
}

/// A mover of saved files as slow as the steps' fakes.
inline platform::FileMover slowFileMover()
{
    return [](const QString &from, const QString &path) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return platform::moveFileIntoPlace(from, path);
    };
}

} // namespace quillet::test
