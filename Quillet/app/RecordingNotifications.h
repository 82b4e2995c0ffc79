#pragma once

#include "DesktopNotifier.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>

namespace quillet {

class Preferences;

/// The four desktop notifications about a recording (ready, failed, still
/// processing, upload given up), switched off as a whole by the setting
/// "quillet.notificationsEnabled". Clicking one of the first three asks for its
/// recording to be opened.
class RecordingNotifications : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("quillet.notificationsEnabled");

    RecordingNotifications(Preferences &preferences, DesktopNotifier &notifier, QObject *parent = nullptr);

    /// The setting; true when it is absent or holds something other than a boolean.
    [[nodiscard]] bool isEnabled() const;

    /// "Recording ready"; callers pass the recording's title as `body`.
    void notifyReady(const QString &recordingId, const QString &body);
    /// "Processing failed"; callers pass the service's message as `body`.
    void notifyProcessingFailed(const QString &recordingId, const QString &body);
    /// "Still processing" for a recording whose processing is taking long.
    void notifyStillProcessing(const QString &recordingId, const QString &title);
    /// "Couldn't upload a recording": a pending upload was given up for good.
    void notifyUploadFailed(const QString &title);

    /// The clock for the upload-failed identifier (tests).
    void setClock(std::function<QDateTime()> clock);

Q_SIGNALS:
    /// The user clicked a notification about this recording (a plain id).
    void openRecordingRequested(const QString &recordingId);

private:
    void post(const QString &key, const QString &title, const QString &body, const QString &recordingId);

    Preferences &m_preferences;
    DesktopNotifier &m_notifier;
    QHash<QString, QString> m_recordingIds; // notification key -> recording id
    std::function<QDateTime()> m_clock;
};

} // namespace quillet
