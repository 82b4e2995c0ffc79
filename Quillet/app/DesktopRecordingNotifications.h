#pragma once

#include "platform/DesktopNotifier.h"
#include "core/RecordingNotifications.h"

#include <QDateTime>
#include <QHash>

#include <functional>
#include <memory>

namespace quillet {

class Preferences;

/// The desktop notifications about a recording (ready, failed, still
/// processing, upload failed and kept, upload given up), switched off as a whole by the setting
/// "quillet.notificationsEnabled". Clicking one of the first three reports its
/// "recording_id" through `clicked`.
class DesktopRecordingNotifications : public RecordingNotifications
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("quillet.notificationsEnabled");

    DesktopRecordingNotifications(
        Preferences &preferences, std::unique_ptr<DesktopNotifier> notifier, QObject *parent = nullptr);
    ~DesktopRecordingNotifications() override;

    /// The setting; true when it is absent or holds something other than a boolean.
    [[nodiscard]] bool isEnabled() const;

    /// "Recording ready"; callers pass the recording's title as `body`.
    void notifyReady(const QString &recordingId, const QString &body) override;
    /// "Processing failed"; callers pass the service's message as `body`.
    void notifyProcessingFailed(const QString &recordingId, const QString &body) override;
    /// "Still processing" for a recording whose processing is taking long.
    void notifyStillProcessing(const QString &recordingId, const QString &title) override;
    /// "Couldn't upload a recording": a pending upload was given up for good.
    void notifyUploadFailed(const QString &title) override;
    /// "Recording not uploaded": the service refused it for good; the audio stays here.
    void notifyUploadRefused(const QString &title, const QString &reason) override;
    /// "Recording stopped": its file could not be written; what was written goes up.
    void notifyRecordingNotWritten(const QString &message, bool kept) override;

    /// The clock for the upload-failed identifier (tests).
    void setClock(std::function<QDateTime()> clock);

private:
    void post(const QString &key, const QString &title, const QString &body, const QString &recordingId);

    Preferences &m_preferences;
    std::unique_ptr<DesktopNotifier> m_notifier;
    QHash<QString, QString> m_recordingIds; // notification key -> recording id
    std::function<QDateTime()> m_clock;
};

} // namespace quillet
