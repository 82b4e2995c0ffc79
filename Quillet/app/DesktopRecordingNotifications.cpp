/*
 * Turns recording and upload events into desktop notifications, and clicks on them back into
 * recording ids. The notify methods build a key, a title and a body and hand them to post, which
 * shows nothing while notifications are disabled. Where a recording id is given, post remembers it
 * with the key, oldest first; an activation looks the id up by key and emits clicked, and a closed
 * notification is forgotten.
 */
#include "app/DesktopRecordingNotifications.h"

#include "core/Preferences.h"

#include <algorithm>

namespace quillet {

DesktopRecordingNotifications::DesktopRecordingNotifications(
    Preferences &preferences, std::unique_ptr<DesktopNotifier> notifier, QObject *parent)
    : RecordingNotifications(parent)
    , m_preferences(preferences)
    , m_notifier(std::move(notifier))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    connect(m_notifier.get(), &DesktopNotifier::activated, this, [this](const QString &key) {
        const auto it = std::find_if(m_recordingIds.cbegin(), m_recordingIds.cend(),
            [&key](const std::pair<QString, QString> &entry) { return entry.first == key; });
        // Keys with no remembered id, such as those of failed uploads or of entries pushed out by
        // the limit, open nothing.
        if (it == m_recordingIds.cend())
            return;
        // A clicked notification is answered: the server takes it away.
        const QString recordingId = it->second;
        // The id was copied first because erasing invalidates the iterator. With the entry gone
        // before the signal, a second activation of the same key emits nothing.
        m_recordingIds.erase(it);
        Q_EMIT clicked({{QStringLiteral("recording_id"), recordingId}});
    });
    connect(m_notifier.get(), &DesktopNotifier::closed, this, &DesktopRecordingNotifications::forget);
}

DesktopRecordingNotifications::~DesktopRecordingNotifications() = default;

bool DesktopRecordingNotifications::isEnabled() const
{
    return m_preferences.boolean(enabledKey, true);
}

void DesktopRecordingNotifications::notifyReady(const QString &recordingId, const QString &body)
{
    // The key depends on the recording alone: a repeat for "r1" reuses "recording-ready-r1", while
    // the prefix keeps it apart from the failed and slow notices for that recording.
    post(QStringLiteral("recording-ready-") + recordingId, QStringLiteral("Recording ready"), body, recordingId);
}

void DesktopRecordingNotifications::notifyProcessingFailed(const QString &recordingId, const QString &body)
{
    post(QStringLiteral("recording-failed-") + recordingId, QStringLiteral("Processing failed"), body, recordingId);
}

void DesktopRecordingNotifications::notifyStillProcessing(const QString &recordingId, const QString &title)
{
    post(QStringLiteral("recording-slow-") + recordingId, QStringLiteral("Still processing"),
        title + QStringLiteral(" is taking a while. We\u2019ll keep going \u2014 open Quillet to check on it."),
        recordingId);
}

// The key joins the title's hash to the time in whole seconds, so failures of one title in
// different seconds get separate notifications, and those within the same second share one.
void DesktopRecordingNotifications::notifyUploadFailed(const QString &title)
{
    // The hash only keeps different recordings' notifications apart.
    const QString key = QStringLiteral("upload-permanently-failed-%1-%2")
                            .arg(static_cast<qint64>(static_cast<qint32>(qHash(title))))
                            .arg(m_clock().toSecsSinceEpoch());
    post(key, QStringLiteral("Couldn't upload a recording"),
        u'"' + title
            + QStringLiteral("\" repeatedly failed to upload and won't be retried automatically. It's still saved "
                             "on this computer \u2014 reopen Quillet and check your connection, then try recording "
                             "again or contact support if this keeps happening."),
        QString());
}

void DesktopRecordingNotifications::notifyUploadRefused(const QString &title, const QString &reason)
{
    const QString key = QStringLiteral("upload-refused-%1-%2")
                            .arg(static_cast<qint64>(static_cast<qint32>(qHash(title))))
                            .arg(m_clock().toSecsSinceEpoch());
    // Both texts go in through a single arg call, which substitutes them in one pass, so a "%2"
    // inside a title isn't taken for a placeholder.
    post(key, QStringLiteral("Recording not uploaded"),
        QStringLiteral("\u201C%1\u201D couldn\u2019t be uploaded: %2 It\u2019s still saved on this computer, but "
                       "won\u2019t be uploaded again automatically.")
            .arg(title, reason),
        QString());
}

void DesktopRecordingNotifications::notifyRecordingNotWritten(const QString &message, bool kept)
{
    // There is no title to tell these apart, so the key relies on the time alone, in milliseconds.
    const QString key = QStringLiteral("recording-not-written-%1").arg(m_clock().toMSecsSinceEpoch());
    post(key, QStringLiteral("Recording stopped"),
        message + u' '
            + (kept ? QStringLiteral("What was recorded until then is saved on this computer and will be uploaded.")
                    : QStringLiteral("Nothing of the recording could be saved.")),
        QString());
}

void DesktopRecordingNotifications::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

qsizetype DesktopRecordingNotifications::rememberedCount() const
{
    return m_recordingIds.size();
}

void DesktopRecordingNotifications::forget(const QString &key)
{
    // A key that isn't remembered is no error: post calls this for new keys too.
    m_recordingIds.removeIf([&key](const std::pair<QString, QString> &entry) { return entry.first == key; });
}

void DesktopRecordingNotifications::post(
    const QString &key, const QString &title, const QString &body, const QString &recordingId)
{
    // Returning before the entries are touched lets notifications already on screen still open
    // their recordings.
    if (!isEnabled())
        return;
    // The same key replaces the earlier notification, and what it opens.
    forget(key);
    if (!recordingId.isEmpty()) {
        // Remembered before it is shown, so that a click finds its entry.
        m_recordingIds.append({key, recordingId});
        // Each call appends at most one entry, so dropping the oldest one is enough to restore the
        // limit.
        if (m_recordingIds.size() > maxRemembered)
            m_recordingIds.removeFirst();
    }
    m_notifier->show({key, title, body, !recordingId.isEmpty()});
}

} // namespace quillet
