#include "meetings/MeetingPromptModel.h"

#include "platform/Background.h"
#include "platform/DesktopEntries.h"

#include <QPointer>

namespace quillet {

MeetingPromptModel::MeetingPromptModel(const MeetingCandidate &meeting, double secondsToLive, QObject *parent)
    : QObject(parent)
    , m_meeting(meeting)
    , m_secondsToLive(secondsToLive)
{
    // A file on a disk that may be slow or asleep: read on a worker once the
    // prompt is made, so it shows at once and its icon when the entry is read.
    QMetaObject::invokeMethod(
        this, [this] { QCoro::connect(readIcon(m_meeting.bundleID), this, [] {}); }, Qt::QueuedConnection);
}

QCoro::Task<void> MeetingPromptModel::readIcon(QString desktopEntryId)
{
    QPointer<MeetingPromptModel> self(this);
    auto read = [desktopEntryId] {
        const auto entry = platform::findDesktopEntry(desktopEntryId);
        return entry ? entry->icon : QString();
    };
    QString icon = co_await inBackground(std::move(read));
    if (!self || icon.isEmpty())
        co_return;
    m_icon = std::move(icon);
    Q_EMIT appIconChanged();
}

QString MeetingPromptModel::accessibleLabel() const
{
    return QStringLiteral("Record this meeting? ") + m_meeting.meetingName + QStringLiteral(" in ") + m_meeting.appName;
}

void MeetingPromptModel::record()
{
    // A copy: the action may close the panel that owns this model.
    if (auto action = m_onRecord)
        action();
}

void MeetingPromptModel::dismiss()
{
    if (auto action = m_onDismiss)
        action();
}

} // namespace quillet
