#pragma once

#include "platform/AudioOutput.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace quillet::platform {

/// A playback stream for tests that plays nothing: it takes samples as fast as
/// they come (up to `capacity` queued, as a real stream would), holds a fixed
/// latency, and keeps count of what it was asked to do.
class FakeAudioOutput : public AudioOutput
{
public:
    bool open(int sampleRate, QString *error) override
    {
        if (refuseOpen) {
            if (error)
                *error = QStringLiteral("refused");
            return false;
        }
        rate = sampleRate;
        return true;
    }
    int write(const float *samples, int count) override
    {
        std::unique_lock lock(mutex);
        if (woken.exchange(false))
            return 0;
        written.insert(written.end(), samples, samples + count);
        return count;
    }
    double latencySeconds() override { return latency; }
    void setPaused(bool paused) override
    {
        std::lock_guard lock(mutex);
        pauses.push_back(paused);
    }
    void flush() override { ++flushes; }
    void wake() override { woken = true; }

    /// Samples written so far.
    [[nodiscard]] size_t writtenCount()
    {
        std::lock_guard lock(mutex);
        return written.size();
    }
    [[nodiscard]] std::vector<bool> pauseCalls()
    {
        std::lock_guard lock(mutex);
        return pauses;
    }

    std::mutex mutex;
    std::vector<float> written;
    std::vector<bool> pauses;
    std::atomic<int> flushes = 0;
    std::atomic<bool> woken = false;
    std::atomic<double> latency = 0;
    bool refuseOpen = false;
    int rate = 0;
};

} // namespace quillet::platform
