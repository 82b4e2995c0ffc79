#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace quillet {

class SystemAudioCapture;

/// A one-shot check that system-audio capture works: captures everything
/// played for a moment, with a capture of its own (a running recording is
/// not touched), and says whether any sound arrived.
class SystemAudioTestModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(Result result READ result NOTIFY resultChanged)
    /// The reason of a failure; empty otherwise.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY resultChanged)
    /// The line shown for a finished test; empty before the first and while testing.
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
public:
    enum class Result { None, Failure, Testing, AudioDetected, StreamOkNoAudio };
    Q_ENUM(Result)

    /// How long the test listens, and how many samples (mono, 44.1 kHz) it then reads.
    static constexpr std::chrono::milliseconds listenTime {1500};
    static constexpr int samplesRead = 44100;
    /// A sample louder than this (strictly) is sound.
    static constexpr float soundThreshold = 0.001f;

    using MakeCapture = std::function<std::unique_ptr<SystemAudioCapture>()>;
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    /// `wait` defaults to a timer on the event loop.
    explicit SystemAudioTestModel(MakeCapture makeCapture, Wait wait = {}, QObject *parent = nullptr);
    ~SystemAudioTestModel() override;

    [[nodiscard]] Result result() const { return m_result; }
    [[nodiscard]] QString failureMessage() const { return m_failure; }
    [[nodiscard]] QString resultText() const;

    /// Runs the test; does nothing while one runs.
    QCoro::Task<void> run();
    Q_INVOKABLE void runLater();

Q_SIGNALS:
    void resultChanged();

private:
    void setResult(Result result, const QString &failure = {});

    MakeCapture m_makeCapture;
    Wait m_wait;
    Result m_result = Result::None;
    QString m_failure;
};

} // namespace quillet
