#include "meetings/MeetingPromptModel.h"

#include "platform/DesktopEntries.h"

namespace quillet {

MeetingPromptModel::MeetingPromptModel(const MeetingCandidate &meeting, double secondsToLive, QObject *parent)
    : QObject(parent)
    , m_meeting(meeting)
    , m_secondsToLive(secondsToLive)
{
    if (const auto entry = platform::findDesktopEntry(meeting.bundleID))
        m_icon = entry->icon;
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
