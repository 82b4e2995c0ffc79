#pragma once

#include "detail/RecordingDetailModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillet {

class AppState;

/// Sends a recording's first requests the moment it is chosen. Its page is
/// made a slice at a time between frames; the answers are on their way while
/// it is, and the page's model awaits them instead of asking again.
class RecordingPreload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)

public:
    explicit RecordingPreload(QObject *parent = nullptr);

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);

    /// Sends the requests of `recordingId` (listed with the wire status
    /// `listedStatus`, see RecordingDetailModel::setListedStatus), dropping
    /// any sent before for another recording.
    Q_INVOKABLE void begin(const QString &recordingId, const QString &listedStatus);
    /// The requests sent for `recordingId`, once; none for another recording.
    [[nodiscard]] std::optional<RecordingDetailModel::Opening> take(const QString &recordingId);

Q_SIGNALS:
    void appStateChanged();

private:
    QPointer<AppState> m_appState;
    std::optional<RecordingDetailModel::Opening> m_opening;
};

} // namespace quillet
