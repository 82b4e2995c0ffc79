#pragma once

#include "capture/AudioCaptureTarget.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace quillet {

class Preferences;

/// The state behind the system-audio picker: which application's sound a
/// recording includes, the list to choose from, and system audio access.
/// Each picker keeps its host's own choice (`target`): an empty one takes the
/// saved choice when the picker is shown, and choosing writes the saved choice
/// ("quillet.systemAudioCapture.enabled" and the saved target), which the
/// file recorder reads; a choice made in another picker, or by a meeting
/// recording, does not change what this one shows.
class SystemAudioToggleModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The settings the choice is written to (a `quillet::Preferences`); required.
    Q_PROPERTY(
        QObject *preferences READ preferencesObject WRITE setPreferencesObject NOTIFY preferencesChanged REQUIRED)
    /// The host forbids changes (while recording, for instance).
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY disabledChanged)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY targetChanged)
    /// The row's text: the chosen application's name, or the invitation.
    Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY targetChanged)
    /// The chosen application's icon (theme name or absolute path), empty when none is known.
    Q_PROPERTY(QString rowIcon READ rowIcon NOTIFY targetChanged)
    Q_PROPERTY(QVariantList runningTargets READ runningTargets NOTIFY targetsChanged)
    Q_PROPERTY(QVariantList installedTargets READ installedTargets NOTIFY targetsChanged)
    Q_PROPERTY(bool showsEmptyList READ showsEmptyList NOTIFY targetsChanged)
    Q_PROPERTY(bool isLoadingTargets READ isLoadingTargets NOTIFY targetsChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY permissionChanged)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY permissionChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
public:
    /// How the picker reaches the system; `linuxAccess` gives the real one.
    struct Access
    {
        std::function<QCoro::Task<QList<AudioCaptureTarget>>()> listTargets;
        /// Whether capture is allowed, without asking.
        std::function<bool()> preflight;
        /// Asks for capture to be allowed; true when it is.
        std::function<bool()> request;
        /// An application's icon by identity (theme name or path), empty when none.
        std::function<QString(const QString &identity)> iconFor;
        std::function<void()> openSettings;
    };
    /// `list` runs off the interface thread: it reads /proc, the window list
    /// and desktop entries.
    static Access linuxAccess(std::function<QList<AudioCaptureTarget>()> list = {});

    static inline const QString invitation = QStringLiteral("Include system audio (Teams, Zoom, etc.)");
    static inline const QString listFailedText = QStringLiteral("Couldn't list apps.");

    explicit SystemAudioToggleModel(QObject *parent = nullptr);
    SystemAudioToggleModel(Preferences *preferences, Access access, QObject *parent = nullptr);

    /// The host's chosen application; none means system audio is not
    /// included. An entry chosen from the list keeps its process; one taken
    /// from the saved choice has none.
    [[nodiscard]] const std::optional<AudioCaptureTarget> &target() const { return m_target; }

    /// The view came on screen: takes the saved choice into an empty one,
    /// reads the access again and loads the list once.
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void requestPermission();
    Q_INVOKABLE void refresh();
    /// Chooses the listed application with this id.
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void openSettings();

    QCoro::Task<void> requestPermissionTask();
    QCoro::Task<void> loadTargets();

    [[nodiscard]] QObject *preferencesObject() const;
    void setPreferencesObject(QObject *preferences);
    [[nodiscard]] bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    [[nodiscard]] bool hasTarget() const { return m_target.has_value(); }
    [[nodiscard]] QString rowTitle() const;
    [[nodiscard]] QString rowIcon() const;
    [[nodiscard]] QVariantList runningTargets() const { return entries(true); }
    [[nodiscard]] QVariantList installedTargets() const { return entries(false); }
    [[nodiscard]] bool showsEmptyList() const { return m_available.isEmpty() && !m_isLoading; }
    [[nodiscard]] bool isLoadingTargets() const { return m_isLoading; }
    [[nodiscard]] bool hasPermission() const { return m_hasPermission; }
    [[nodiscard]] bool permissionDenied() const { return m_permissionDenied; }
    [[nodiscard]] QString loadError() const { return m_loadError; }
    [[nodiscard]] const QList<AudioCaptureTarget> &availableTargets() const { return m_available; }

Q_SIGNALS:
    void preferencesChanged();
    void disabledChanged();
    void targetChanged();
    void targetsChanged();
    void permissionChanged();
    void loadErrorChanged();

private:
    void setTarget(const std::optional<AudioCaptureTarget> &target);
    [[nodiscard]] QVariantList entries(bool running) const;
    void setLoading(bool loading);
    void setPermission(bool has, bool denied);
    void setLoadError(const QString &error);

    QPointer<Preferences> m_preferences;
    Access m_access;
    std::optional<AudioCaptureTarget> m_target;
    QList<AudioCaptureTarget> m_available;
    QHash<QString, QString> m_iconCache;
    bool m_disabled = false;
    bool m_isLoading = false;
    bool m_hasPermission = false;
    bool m_permissionDenied = false;
    QString m_loadError;
};

} // namespace quillet
