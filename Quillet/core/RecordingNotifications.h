#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quillet {

/// Desktop notifications about a recording's life. The notification service
/// provides it; without one nothing is shown. A click on a notification that
/// carries "recording_id" is reported through `clicked`, which the shell turns
/// into opening that recording.
class RecordingNotifications : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecordingNotifications() override = default;

    virtual void notifyReady(const QString &recordingId, const QString &body) = 0;
    virtual void notifyProcessingFailed(const QString &recordingId, const QString &body) = 0;
    virtual void notifyStillProcessing(const QString &recordingId, const QString &title) = 0;
    virtual void notifyUploadFailed(const QString &title) = 0;
    /// The service refused a recording for `reason` in a way no retry mends
    /// (a file larger than the plan allows); its audio stays here, not retried.
    virtual void notifyUploadRefused(const QString &title, const QString &reason)
    {
        Q_UNUSED(title);
        Q_UNUSED(reason);
    }
    /// A recording stopped because its file could not be written (`message`
    /// says why); with `kept`, what was written stays here and goes up.
    virtual void notifyRecordingNotWritten(const QString &message, bool kept)
    {
        Q_UNUSED(message);
        Q_UNUSED(kept);
    }

Q_SIGNALS:
    /// The user clicked a notification or one of its actions; `userInfo` is what it carried.
    void clicked(const QVariantMap &userInfo);
};

} // namespace quillet
