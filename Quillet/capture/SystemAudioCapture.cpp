#include "capture/SystemAudioCapture.h"

#include "platform/ApplicationIdentity.h"
#include "platform/DesktopEntries.h"
#include "platform/MediaLibrary.h"
#include "platform/Resampler.h"
#include "platform/WindowList.h"
#include "platform/Background.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSystemAudio, "com.quillet.macos.systemAudioCapture")

namespace quillet {

using platform::SystemAudioSource;

/// Joins the streams of one capture into one signal. Each stream has its own
/// resampler; streams that play at once are summed, and a stream that falls
/// silent stops holding the others back after a short while.
class SystemAudioCapture::Combiner
{
public:
    explicit Combiner(std::shared_ptr<SystemAudioBuffer> buffer)
        : m_buffer(std::move(buffer))
    { }

    /// Audio thread. Returns the samples handed to the buffer by this call.
    const std::vector<float> &push(int stream, const platform::AudioBlock &block)
    {
        const auto now = std::chrono::steady_clock::now();
        Stream &s = m_streams[stream];
        if (!s.resampler)
            s.resampler = std::make_unique<platform::Resampler>(block.sampleRate, block.channels);
        s.resampler->convert(block.samples, block.frames, s.pending);
        s.lastPush = now;
        // Forget streams that went quiet so they no longer hold the others back.
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (it->second.pending.empty() && now - it->second.lastPush > std::chrono::milliseconds(500))
                it = m_streams.erase(it);
            else
                ++it;
        }
        size_t shortest = SIZE_MAX;
        size_t longest = 0;
        for (const auto &[id, st] : m_streams) {
            shortest = std::min(shortest, st.pending.size());
            longest = std::max(longest, st.pending.size());
        }
        size_t count = shortest;
        if (longest > shortest + maxLag)
            count = longest - maxLag;
        m_out.assign(count, 0.0f);
        for (auto &[id, st] : m_streams) {
            const size_t n = std::min(count, st.pending.size());
            for (size_t i = 0; i < n; ++i)
                m_out[i] += st.pending[i];
            st.pending.erase(st.pending.begin(), st.pending.begin() + ptrdiff_t(n));
        }
        if (m_streams.size() > 1) {
            for (float &v : m_out)
                v = std::clamp(v, -1.0f, 1.0f);
        }
        if (!m_out.empty())
            m_buffer->append(m_out);
        return m_out;
    }

private:
    static constexpr size_t maxLag = 4410; // 100 ms
    struct Stream
    {
        std::unique_ptr<platform::Resampler> resampler;
        std::vector<float> pending;
        std::chrono::steady_clock::time_point lastPush;
    };
    std::shared_ptr<SystemAudioBuffer> m_buffer;
    std::map<int, Stream> m_streams;
    std::vector<float> m_out;
};

namespace {

/// Matches the playing streams of one application: the process or any of its
/// ancestors is the application's process or has its identity.
class TargetMatcher : public platform::ApplicationStreamMatcher
{
public:
    TargetMatcher(std::shared_ptr<platform::ApplicationIdentityResolver> resolver, pid_t pid, QString identity)
        : m_resolver(std::move(resolver))
        , m_pid(pid)
        , m_identity(std::move(identity))
    { }

    bool matches(const platform::PlaybackStreamFacts &stream) const override
    {
        if (stream.processId > 0)
            return m_resolver->belongsTo(stream.processId, m_pid, m_identity);
        return !m_identity.isEmpty() && stream.binary == m_identity;
    }

    bool applicationRunning() const override
    {
        if (m_pid > 0 && m_resolver->isRunning(m_pid))
            return true;
        return !m_resolver->processesOf(m_identity).isEmpty();
    }

private:
    std::shared_ptr<platform::ApplicationIdentityResolver> m_resolver;
    pid_t m_pid;
    QString m_identity;
};

CaptureError errorFor(SystemAudioSource::StartError error, const QString &message)
{
    switch (error) {
    case SystemAudioSource::StartError::ServerRefused:
        return CaptureError::permissionDenied();
    case SystemAudioSource::StartError::NoOutput:
        return CaptureError::noDisplay();
    default:
        return CaptureError::startFailed(message);
    }
}

// Window classes by process. Streams are matched inside the sound server's
// lock, where no X request may wait: the lookup only reads the last list and,
// when that is older than two seconds, has a worker read a new one.
class WindowClasses
{
public:
    static WindowClasses &shared()
    {
        // Never destroyed: a refresh still running on the pool when the
        // process ends (the pool is let go after the statics made before it)
        // would otherwise write into a list already gone.
        static auto *classes = new WindowClasses;
        return *classes;
    }

    /// Reads the window list now, on the calling thread (never under the lock).
    void refresh()
    {
        QHash<pid_t, QString> read;
        for (const auto &w : platform::listWindows()) {
            if (w.pid > 0 && !w.wmClass.isEmpty() && !read.contains(w.pid))
                read.insert(w.pid, w.wmClass);
        }
        std::lock_guard lock(m_mutex);
        m_classes = std::move(read);
        m_readAt = std::chrono::steady_clock::now();
        m_refreshing = false;
    }

    QString of(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!m_refreshing && now - m_readAt > std::chrono::seconds(2)) {
            m_refreshing = true;
            QThreadPool::globalInstance()->start([this] { refresh(); });
        }
        return m_classes.value(pid);
    }

private:
    std::mutex m_mutex;
    QHash<pid_t, QString> m_classes;
    std::chrono::steady_clock::time_point m_readAt;
    bool m_refreshing = false;
};

} // namespace

SystemAudioCapture::Environment SystemAudioCapture::linuxEnvironment()
{
    Environment env;
    env.makeSource = [] { return platform::makePulseSystemAudioSource(); };
    env.resolver = std::make_shared<platform::ApplicationIdentityResolver>(
        platform::makeProcTable(), [](pid_t pid) { return WindowClasses::shared().of(pid); });
    // Identities are resolved before the streams are matched, from a list read here.
    env.prepare = [] { WindowClasses::shared().refresh(); };
    env.accessGranted = [] { return true; };
    return env;
}

SystemAudioCapture::SystemAudioCapture(QObject *parent)
    : SystemAudioCapture(linuxEnvironment(), parent)
{ }

SystemAudioCapture::SystemAudioCapture(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_buffer(std::make_shared<SystemAudioBuffer>(3.0, 44100.0))
{ }

SystemAudioCapture::~SystemAudioCapture()
{
    // A start on a worker is let finish (the server's waits are bounded), then
    // the capture's thread is joined before the combiner and buffer go away.
    waitForOpening();
    if (m_source)
        m_source->stop();
    m_source.reset();
}

void SystemAudioCapture::waitForOpening()
{
    if (m_opening.isRunning())
        m_opening.waitForFinished();
}

std::shared_ptr<const platform::ApplicationStreamMatcher> SystemAudioCapture::resolve(
    const Environment &env, const std::optional<AudioCaptureTarget> &target)
{
    std::shared_ptr<const platform::ApplicationStreamMatcher> matcher;
    if (target) {
        if (env.prepare)
            env.prepare();
        const QString identity = target->bundleIdentifier.value_or(QString());
        pid_t pid = 0;
        if (target->processID > 0 && env.resolver->isRunning(target->processID))
            pid = target->processID;
        if (pid == 0) {
            const auto running = env.resolver->processesOf(identity);
            if (!running.isEmpty())
                pid = running.first();
        }
        if (pid == 0)
            throw CaptureError::targetNotFound(target->applicationName);
        matcher = std::make_shared<TargetMatcher>(env.resolver, pid, identity);
    }
    // The converters are made on the audio thread; the media module loads before.
    QString mediaError;
    if (!platform::MediaLibrary::module(&mediaError))
        throw CaptureError::startFailed(mediaError);
    return matcher;
}

void SystemAudioCapture::checkAccess() const
{
    if (m_env.accessGranted && !m_env.accessGranted())
        throw CaptureError::permissionDenied();
}

void SystemAudioCapture::start(const AudioCaptureTarget &target)
{
    waitForOpening();
    if (m_source)
        return;
    checkAccess();
    const auto open = beginStream(resolve(m_env, target), true);
    QString message;
    const auto error = open(&message);
    finishStream(error, message);
}

void SystemAudioCapture::startDefaultOutput()
{
    waitForOpening();
    if (m_source)
        return;
    checkAccess();
    const auto open = beginStream(resolve(m_env, std::nullopt), false);
    QString message;
    const auto error = open(&message);
    finishStream(error, message);
}

QCoro::Task<void> SystemAudioCapture::startInBackground(std::optional<AudioCaptureTarget> target)
{
    if (m_source || m_resolving)
        co_return;
    checkAccess();
    QPointer<SystemAudioCapture> self(this);
    m_resolving = true;
    // Naming processes reads /proc and the window list; reaching the server
    // and making the stream waits on it: both on workers.
    auto resolving = [env = m_env, target] { return resolve(env, target); };
    std::shared_ptr<const platform::ApplicationStreamMatcher> matcher;
    try {
        matcher = co_await inBackground(std::move(resolving));
    } catch (...) {
        if (self)
            m_resolving = false;
        throw;
    }
    if (!self)
        co_return;
    // A stop on a worker still lets the previous stream go.
    if (m_opening.isRunning()) {
        QFuture<void> previous = m_opening;
        co_await qCoro(previous).waitForFinished();
        if (!self)
            co_return;
    }
    m_resolving = false;
    if (m_source)
        co_return;
    struct Opened
    {
        platform::SystemAudioSource::StartError error;
        QString message;
    };
    auto open = beginStream(std::move(matcher), target.has_value());
    auto opening = [open = std::move(open)] {
        Opened opened;
        opened.error = open(&opened.message);
        return opened;
    };
    QFuture<Opened> running = QtConcurrent::run(std::move(opening));
    m_opening = QFuture<void>(running);
    co_await qCoro(running).waitForFinished();
    // Gone, or stopped meanwhile (the stop waited for this start and ended it).
    if (!self || !m_source)
        co_return;
    const Opened opened = running.result();
    finishStream(opened.error, opened.message);
}

std::function<platform::SystemAudioSource::StartError(QString *)> SystemAudioCapture::beginStream(
    std::shared_ptr<const platform::ApplicationStreamMatcher> matcher, bool application)
{
    setConfirmed(false);
    m_confirmedAlready = false;
    m_endedWhileOpening = false;
    m_source = m_env.makeSource();
    m_combiner = std::make_unique<Combiner>(m_buffer);
    connect(m_source.get(), &SystemAudioSource::ended, this, &SystemAudioCapture::sourceEnded);
    // The stream holds its own combiner: a stop on a worker takes the
    // combiner along and lets it go only once the stream is gone.
    platform::AudioBlockHandler handler
        = [this, combiner = m_combiner.get()](
              int stream, const platform::AudioBlock &block) { handleBlock(*combiner, stream, block); };
    SystemAudioSource *source = m_source.get();
    return [source, matcher = std::move(matcher), application, handler = std::move(handler)](QString *message) {
        return application ? source->startApplication(matcher, handler, message)
                           : source->startWholeOutput(handler, message);
    };
}

void SystemAudioCapture::finishStream(SystemAudioSource::StartError error, const QString &message)
{
    if (error != SystemAudioSource::StartError::None) {
        m_source.reset();
        m_combiner.reset();
        throw errorFor(error, message);
    }
    setCapturing(true);
    if (m_endedWhileOpening)
        sourceEnded();
}

void SystemAudioCapture::handleBlock(Combiner &combiner, int stream, const platform::AudioBlock &block)
{
    const std::vector<float> &added = combiner.push(stream, block);
    if (m_confirmedAlready.load(std::memory_order_relaxed))
        return;
    for (float v : added) {
        if (std::fabs(v) > confirmationThreshold) {
            m_confirmedAlready = true;
            // The only call out of the audio thread: a queued hand-over to our own thread.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_source)
                        setConfirmed(true);
                },
                Qt::QueuedConnection);
            return;
        }
    }
}

void SystemAudioCapture::stop()
{
    waitForOpening();
    if (!m_source)
        return;
    auto source = std::move(m_source);
    setCapturing(false);
    setConfirmed(false);
    m_confirmedAlready = false;
    source->stop();
    m_combiner.reset();
    m_buffer->clear();
}

QCoro::Task<void> SystemAudioCapture::stopInBackground()
{
    QPointer<SystemAudioCapture> self(this);
    if (m_opening.isRunning()) {
        QFuture<void> opening = m_opening;
        co_await qCoro(opening).waitForFinished();
        if (!self)
            co_return;
    }
    if (!m_source)
        co_return;
    setCapturing(false);
    setConfirmed(false);
    m_confirmedAlready = false;
    m_buffer->clear();
    QFuture<void> running = letGo(true);
    co_await qCoro(running).waitForFinished();
}

void SystemAudioCapture::sourceEnded()
{
    if (!m_source)
        return;
    // Stopping it now would race with its start on the worker.
    if (m_opening.isRunning()) {
        m_endedWhileOpening = true;
        return;
    }
    // The buffer and the confirmation stay; the stream is dropped.
    setCapturing(false);
    letGo(false);
}

QFuture<void> SystemAudioCapture::letGo(bool emptyBuffer)
{
    // The source is a QObject of this thread: the worker stops its stream and
    // hands it back here to be deleted.
    platform::SystemAudioSource *source = m_source.release();
    source->disconnect(this);
    // The stream's last blocks may still reach the combiner while the server
    // lets it go; the worker drops the combiner after, and empties the buffer
    // of what arrived meanwhile. A start meanwhile waits for this (`m_opening`).
    std::shared_ptr<SystemAudioBuffer> buffer;
    if (emptyBuffer)
        buffer = m_buffer;
    auto stopping = [source, combiner = std::shared_ptr<Combiner>(std::move(m_combiner)), buffer]() mutable {
        source->stop();
        combiner.reset();
        if (buffer)
            buffer->clear();
        source->deleteLater();
    };
    m_opening = QtConcurrent::run(std::move(stopping));
    return m_opening;
}

void SystemAudioCapture::setCapturing(bool capturing)
{
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

void SystemAudioCapture::setConfirmed(bool confirmed)
{
    if (m_hasConfirmedAudio == confirmed)
        return;
    m_hasConfirmedAudio = confirmed;
    Q_EMIT hasConfirmedAudioChanged(confirmed);
}

QList<AudioCaptureTarget> SystemAudioCapture::listCaptureTargets()
{
    TargetListSources sources;
    const auto running = runningApplicationsFrom(
        platform::listWindows(), platform::makeProcTable(), getpid(),
        [](const QString &entry) {
            const auto found = platform::findDesktopEntry(entry);
            return found ? found->name : QString();
        },
        &sources.ownIdentity);
    sources.knownApps = platform::linuxMeetingApps();
    sources.isInstalled = [](const QString &identity) { return platform::findDesktopEntry(identity).has_value(); };
    sources.runningApplications = [running] { return running; };
    return buildCaptureTargets(sources);
}

} // namespace quillet
