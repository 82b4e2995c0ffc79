#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

/// What a recording stopped at quit left behind for upload at the next launch.
struct KeptRecording
{
    QString audioFilename;
    double durationSeconds = 0;
};

/// The quick recorder as the shell sees it: the tray popup, the Record menu,
/// the hot key, the recording banner and the quit path drive it. The quick
/// recorder subsystem provides the real one; a screen made without it (the
/// shell's own, as tests make it) gets `IdleQuickRecorder`, which records nothing.
class QuickRecorder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application")
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    /// Seconds recorded so far, pauses excluded.
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    /// Set when microphone capture stopped and could not be restored; empty otherwise.
    Q_PROPERTY(QString micCaptureNotice READ micCaptureNotice NOTIFY changed)
    /// The saved system-audio target's name while its audio is confirmed; empty otherwise.
    Q_PROPERTY(QString confirmedSystemAudioTarget READ confirmedSystemAudioTarget NOTIFY changed)
    /// Label of the use case of the current or next recording ("General").
    Q_PROPERTY(QString useCaseLabel READ useCaseLabel NOTIFY changed)
    /// A recording's upload failed: the main window's notice of it, a headline
    /// naming the recording and the reason with what happens next. Empty when
    /// there is nothing to tell.
    Q_PROPERTY(QString uploadNoticeTitle READ uploadNoticeTitle NOTIFY changed)
    Q_PROPERTY(QString uploadNoticeText READ uploadNoticeText NOTIFY changed)
public:
    enum class Phase { Ready, Recording, Uploading, Processing, Done, Failed };
    Q_ENUM(Phase)

    using QObject::QObject;
    ~QuickRecorder() override = default;

    [[nodiscard]] virtual Phase phase() const = 0;
    [[nodiscard]] virtual double elapsed() const = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    [[nodiscard]] virtual QString micCaptureNotice() const = 0;
    [[nodiscard]] virtual QString confirmedSystemAudioTarget() const = 0;
    [[nodiscard]] virtual QString useCaseLabel() const = 0;
    /// Whether a new recording may start now: when ready, done or failed.
    [[nodiscard]] bool canStartRecording() const;
    [[nodiscard]] virtual QString uploadNoticeTitle() const { return {}; }
    [[nodiscard]] virtual QString uploadNoticeText() const { return {}; }
    /// The user closed the notice of a failed upload.
    Q_INVOKABLE virtual void dismissUploadNotice() { }

    /// Stops and uploads a running recording; starts one when ready, done or
    /// failed, whoever is signed in; does nothing while uploading or processing.
    virtual QCoro::Task<void> toggleRecording() = 0;
    /// Pauses a running recording or resumes a paused one.
    Q_INVOKABLE virtual void togglePause() = 0;
    /// Stops a running recording and hands it to the upload queue.
    virtual QCoro::Task<void> stop() = 0;
    /// Discards a running recording (audio and record) and returns to ready.
    Q_INVOKABLE virtual void cancel() = 0;
    /// At quit: stops a running recording and keeps it for upload at the next
    /// launch; none when nothing was recording.
    virtual std::optional<KeptRecording> prepareForQuit() = 0;
    /// Shows the recording phase without capturing anything (a demonstration flag).
    virtual void showDemoRecording() = 0;

    /// Fire-and-forget forms for QML and menus.
    Q_INVOKABLE void toggleRecordingLater();
    Q_INVOKABLE void stopLater();

Q_SIGNALS:
    /// Anything but the elapsed time changed (the phase, pause, notices, …).
    void changed();
    /// The elapsed time moved on: many times a second while recording, so
    /// only what shows the time listens.
    void elapsedChanged();
};

/// Stands in until the quick recorder exists: always ready, records nothing.
class IdleQuickRecorder : public QuickRecorder
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QuickRecorder::QuickRecorder;
    [[nodiscard]] Phase phase() const override { return m_phase; }
    [[nodiscard]] double elapsed() const override { return 0; }
    [[nodiscard]] bool isPaused() const override { return false; }
    [[nodiscard]] QString micCaptureNotice() const override { return {}; }
    [[nodiscard]] QString confirmedSystemAudioTarget() const override { return {}; }
    [[nodiscard]] QString useCaseLabel() const override { return QStringLiteral("General"); }
    QCoro::Task<void> toggleRecording() override { co_return; }
    void togglePause() override { }
    QCoro::Task<void> stop() override
    {
        setPhase(Phase::Ready);
        co_return;
    }
    void cancel() override { setPhase(Phase::Ready); }
    std::optional<KeptRecording> prepareForQuit() override
    {
        setPhase(Phase::Ready);
        return std::nullopt;
    }
    void showDemoRecording() override { setPhase(Phase::Recording); }

private:
    void setPhase(Phase p)
    {
        if (std::exchange(m_phase, p) != p)
            Q_EMIT changed();
    }
    Phase m_phase = Phase::Ready;
};

} // namespace quillet
