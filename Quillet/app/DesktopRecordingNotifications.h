#pragma once

#include "platform/DesktopNotifier.h"
#include "core/RecordingNotifications.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>
#include <utility>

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
    /// How many shown notifications are remembered as opening a recording; past
    /// it the oldest is forgotten, and clicking it then opens nothing.
    static constexpr qsizetype maxRemembered = 100;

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
    /// How many shown notifications would open a recording when clicked (tests).
    [[nodiscard]] qsizetype rememberedCount() const;

private:
    void post(const QString &key, const QString &title, const QString &body, const QString &recordingId);
    /// Forgets which recording the notification under `key` opens.
    void forget(const QString &key);

    Preferences &m_preferences;
    std::unique_ptr<DesktopNotifier> m_notifier;
    // The shown notifications that open a recording, oldest first: (key,
    // recording id). One goes when it is clicked or closed, or when a
    // notification that opens nothing takes its key.
    QList<std::pair<QString, QString>> m_recordingIds;
    std::function<QDateTime()> m_clock;
};

} // namespace quillet
