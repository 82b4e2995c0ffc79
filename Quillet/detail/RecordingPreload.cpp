/*
 * Holds at most one set of opening requests: begin replaces it, take hands it over if the
 * recording matches, and a change of app state drops it.
 */
#include "detail/RecordingPreload.h"

#include "session/AppState.h"

namespace quillet {

RecordingPreload::RecordingPreload(QObject *parent)
    : QObject(parent)
{ }

void RecordingPreload::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    m_opening.reset();
    Q_EMIT appStateChanged();
}

void RecordingPreload::begin(const QString &recordingId, const QString &listedStatus)
{
    m_opening.reset();
    if (!m_appState || recordingId.isEmpty() || !m_appState->isSignedIn())
        return;
    m_opening = RecordingDetailModel::sendOpening(m_appState->api(), recordingId, listedStatus);
}

std::optional<RecordingDetailModel::Opening> RecordingPreload::take(const QString &recordingId)
{
    if (!m_opening || m_opening->recordingId != recordingId)
        return std::nullopt;
    // Moving from the optional would leave it engaged; the exchange empties it, so a second take
    // gets nullopt.
    return std::exchange(m_opening, std::nullopt);
}

} // namespace quillet
