#pragma once

#include "platform/AudioInputs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::platform {

/// A microphone for tests: blocks are fed by the test, starts can be refused,
/// and the server's events are raised by hand.
class FakeMicrophoneInput : public MicrophoneInput
{
    Q_OBJECT
public:
    bool start(AudioBlockHandler handler, QString *error) override
    {
        std::this_thread::sleep_for(startDelay);
        {
            std::unique_lock hold(m_holdLock);
            m_holdWait.wait(hold, [this] { return !m_holding; });
        }
        ++starts;
        if (refuseStart) {
            if (error)
                *error = QStringLiteral("refused");
            return false;
        }
        std::lock_guard lock(m_lock);
        m_handler = std::move(handler);
        ++m_stream;
        m_running = true;
        return true;
    }
    void stop() override
    {
        std::this_thread::sleep_for(stopDelay);
        // As with the sound server: once this returns no block is delivered.
        std::lock_guard lock(m_lock);
        m_handler = nullptr;
        m_running = false;
        ++stops;
        if (stopsSeen)
            ++*stopsSeen;
    }
    bool isRunning() const override { return m_running; }

    /// Delivers one block as the sound server would (only while running), from
    /// any thread.
    void feed(const std::vector<float> &interleaved, int channels = 1, int rate = 44100)
    {
        deliver(AudioBlock {interleaved.data(), int(interleaved.size()) / channels, channels, rate});
    }
    /// The same for a block captured at `capturedAt` (in the recorder's clock).
    void feedCaptured(double capturedAt, const std::vector<float> &interleaved, int channels = 1, int rate = 44100)
    {
        deliver(AudioBlock {interleaved.data(), int(interleaved.size()) / channels, channels, rate, capturedAt});
    }
    /// The server ended the stream.
    void endStream()
    {
        m_running = false;
        Q_EMIT inputStopped();
    }
    void changeDefault() { Q_EMIT defaultInputChanged(); }
    /// Starts from now on wait inside until `releaseStarts`, as on a sound
    /// server that takes its time (a Bluetooth input, a server restarting).
    void holdStarts()
    {
        std::lock_guard hold(m_holdLock);
        m_holding = true;
    }
    void releaseStarts()
    {
        {
            std::lock_guard hold(m_holdLock);
            m_holding = false;
        }
        m_holdWait.notify_all();
    }

    bool refuseStart = false;
    /// How long a start and a stop take, as with a slow sound server.
    std::chrono::milliseconds startDelay {0};
    std::chrono::milliseconds stopDelay {0};
    int starts = 0;
    int stops = 0;
    /// Also counts the stops here, for an owner that outlives the input. Shared:
    /// a recording torn down in the background stops its input after its
    /// owner may have gone.
    std::shared_ptr<std::atomic<int>> stopsSeen;

private:
    void deliver(const AudioBlock &block)
    {
        std::lock_guard lock(m_lock);
        if (m_running && m_handler)
            m_handler(m_stream, block);
    }

    std::mutex m_lock;
    AudioBlockHandler m_handler;
    int m_stream = 0;
    std::atomic<bool> m_running = false;
    std::mutex m_holdLock;
    std::condition_variable m_holdWait;
    bool m_holding = false; // m_holdLock
};

/// A system-audio source for tests.
class FakeSystemAudioSource : public SystemAudioSource
{
    Q_OBJECT
public:
    StartError startWholeOutput(AudioBlockHandler handler, QString *message) override
    {
        return begin(std::move(handler), message);
    }
    StartError startApplication(
        std::shared_ptr<const ApplicationStreamMatcher> matcher, AudioBlockHandler handler, QString *message) override
    {
        m_matcher = std::move(matcher);
        return begin(std::move(handler), message);
    }
    void stop() override
    {
        std::this_thread::sleep_for(stopDelay);
        m_handler = nullptr;
    }

    void feed(int stream, const std::vector<float> &interleaved, int channels = 2, int rate = 48000)
    {
        feed(stream, AudioBlock {interleaved.data(), int(interleaved.size()) / channels, channels, rate});
    }
    void feed(int stream, const AudioBlock &block)
    {
        if (m_handler)
            m_handler(stream, block);
    }
    void end() { Q_EMIT ended(); }
    [[nodiscard]] const ApplicationStreamMatcher *matcher() const { return m_matcher.get(); }

    StartError failWith = StartError::None;
    /// How long a start and a stop take, as with a slow sound server.
    std::chrono::milliseconds startDelay {0};
    std::chrono::milliseconds stopDelay {0};

private:
    StartError begin(AudioBlockHandler handler, QString *message)
    {
        std::this_thread::sleep_for(startDelay);
        if (failWith != StartError::None) {
            if (message)
                *message = QStringLiteral("refused");
            return failWith;
        }
        m_handler = std::move(handler);
        return StartError::None;
    }
    AudioBlockHandler m_handler;
    std::shared_ptr<const ApplicationStreamMatcher> m_matcher;
};

} // namespace quillet::platform
