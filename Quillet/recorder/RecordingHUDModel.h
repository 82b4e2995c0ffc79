#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillet {

/// What the floating recording window shows (elapsed time, level, pause,
/// the captured application, a capture problem) and what its two buttons do.
/// Its owner writes it; it holds no logic of its own beyond the drawing rules.
class RecordingHUDModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting coordinator")
    Q_PROPERTY(double elapsed READ elapsed WRITE setElapsed NOTIFY changed)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY changed)
    /// Empty when no application's audio is captured with the microphone.
    Q_PROPERTY(QString capturingAppName READ capturingAppName WRITE setCapturingAppName NOTIFY changed)
    /// Empty while capture is healthy; set, the window shows its warning look.
    Q_PROPERTY(QString captureFailureNotice READ captureFailureNotice WRITE setCaptureFailureNotice NOTIFY changed)
public:
    using QObject::QObject;

    [[nodiscard]] double elapsed() const { return m_elapsed; }
    void setElapsed(double elapsed);
    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double level);
    [[nodiscard]] bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] QString capturingAppName() const { return m_appName; }
    void setCapturingAppName(const QString &name);
    [[nodiscard]] QString captureFailureNotice() const { return m_notice; }
    void setCaptureFailureNotice(const QString &notice);

    /// The actions of the pause/resume and stop buttons (none: nothing happens).
    void setOnTogglePause(std::function<void()> action) { m_onTogglePause = std::move(action); }
    void setOnStop(std::function<void()> action) { m_onStop = std::move(action); }
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();

    /// Height in points of meter bar `index` of `barCount`: 3 while paused or
    /// with reduced motion, else 3 + 13 × level × (1 − |i − (n − 1)/2| / n).
    Q_INVOKABLE static double barHeight(int index, int barCount, double level, bool paused, bool reducedMotion);
    /// Scale of the status dot: 1 while paused or with reduced motion, else 1 + 0.5 × min(level, 1).
    Q_INVOKABLE static double dotScale(double level, bool paused, bool reducedMotion);
    /// The window's accessible description.
    Q_INVOKABLE QString accessibilitySummary() const;

Q_SIGNALS:
    void changed();

private:
    double m_elapsed = 0;
    double m_level = 0;
    bool m_paused = false;
    QString m_appName;
    QString m_notice;
    std::function<void()> m_onTogglePause;
    std::function<void()> m_onStop;
};

} // namespace quillet
