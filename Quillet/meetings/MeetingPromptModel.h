#pragma once

#include "core/MeetingCoordinator.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace quillet {

/// What the "Record this meeting?" card shows and what its two buttons do.
class MeetingPromptModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting coordinator")
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString meetingName READ meetingName CONSTANT)
    /// The application's icon from its desktop entry (theme name or path);
    /// empty when not installed, and until the entry is read on a worker.
    Q_PROPERTY(QString appIcon READ appIcon NOTIFY appIconChanged)
    /// Length of the countdown in seconds; no countdown when not positive.
    Q_PROPERTY(double secondsToLive READ secondsToLive CONSTANT)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel CONSTANT)
public:
    MeetingPromptModel(const MeetingCandidate &meeting, double secondsToLive, QObject *parent = nullptr);

    [[nodiscard]] QString appName() const { return m_meeting.appName; }
    [[nodiscard]] QString meetingName() const { return m_meeting.meetingName; }
    [[nodiscard]] QString appIcon() const { return m_icon; }
    [[nodiscard]] double secondsToLive() const { return m_secondsToLive; }
    /// "Record this meeting? <meeting> in <application>".
    [[nodiscard]] QString accessibleLabel() const;
    [[nodiscard]] const MeetingCandidate &meeting() const { return m_meeting; }

    void setOnRecord(std::function<void()> action) { m_onRecord = std::move(action); }
    void setOnDismiss(std::function<void()> action) { m_onDismiss = std::move(action); }
    Q_INVOKABLE void record();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void appIconChanged();

private:
    QCoro::Task<void> readIcon(QString desktopEntryId);

    MeetingCandidate m_meeting;
    double m_secondsToLive;
    QString m_icon;
    std::function<void()> m_onRecord;
    std::function<void()> m_onDismiss;
};

} // namespace quillet
