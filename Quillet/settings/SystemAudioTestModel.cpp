#include "settings/SystemAudioTestModel.h"

#include "capture/AudioCaptureTarget.h"
#include "capture/SystemAudioCapture.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet {

namespace {

const QString otherFailureText = QStringLiteral("Couldn't test system audio capture.");

QCoro::Task<void> timerWait(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire early; the test listens for its whole time.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await timer;
}

} // namespace

SystemAudioTestModel::SystemAudioTestModel(MakeCapture makeCapture, Wait wait, QObject *parent)
    : QObject(parent)
    , m_makeCapture(std::move(makeCapture))
    , m_wait(wait ? std::move(wait) : Wait(timerWait))
{ }

SystemAudioTestModel::~SystemAudioTestModel() = default;

QString SystemAudioTestModel::resultText() const
{
    switch (m_result) {
    case Result::AudioDetected:
        return QStringLiteral("System audio is working \u2014 captured sound from your speakers.");
    case Result::StreamOkNoAudio:
        return QStringLiteral("Capture started successfully, but nothing audible was playing during the test. "
                              "Play something and try again to fully confirm.");
    case Result::Failure:
        return m_failure;
    case Result::None:
    case Result::Testing:
        break;
    }
    return {};
}

QCoro::Task<void> SystemAudioTestModel::run()
{
    if (m_result == Result::Testing)
        co_return;
    QPointer<SystemAudioTestModel> self(this);
    setResult(Result::Testing);
    // The capture belongs to this test alone and outlives the screen if need be,
    // so it is always stopped, even when the settings screen is gone.
    std::shared_ptr<SystemAudioCapture> capture(m_makeCapture ? m_makeCapture() : nullptr);
    if (!capture) {
        setResult(Result::Failure, otherFailureText);
        co_return;
    }
    // Read before the first wait: the screen may close while the capture starts.
    const Wait wait = m_wait;
    QString failure;
    try {
        co_await capture->startInBackground(std::nullopt);
    } catch (const CaptureError &e) {
        failure = e.description();
    } catch (const std::exception &) {
        failure = otherFailureText;
    }
    // Letting the stream go waits on the sound server: on a worker.
    if (!failure.isEmpty()) {
        co_await capture->stopInBackground();
        if (self)
            setResult(Result::Failure, failure);
        co_return;
    }
    if (!self) {
        co_await capture->stopInBackground();
        co_return;
    }
    co_await wait(listenTime);
    const std::vector<float> samples = capture->buffer()->read(samplesRead);
    co_await capture->stopInBackground();
    if (!self)
        co_return;
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    setResult(peak > soundThreshold ? Result::AudioDetected : Result::StreamOkNoAudio);
}

void SystemAudioTestModel::runLater()
{
    QCoro::connect(run(), this, [] {});
}

void SystemAudioTestModel::setResult(Result result, const QString &failure)
{
    m_result = result;
    m_failure = failure;
    Q_EMIT resultChanged();
}

} // namespace quillet
