#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

/// The update checker as the shell sees it: the update banner, the "Check for
/// Updates…" command and the launch sequence use it. The real checker arrives
/// with its own subsystem; without one the command is not offered.
class UpdateChecker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application")
    /// Whether a newer version is on offer.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY changed)
    Q_PROPERTY(QUrl availableUrl READ availableUrl NOTIFY changed)
    Q_PROPERTY(QString availableNotes READ availableNotes NOTIFY changed)
public:
    using QObject::QObject;
    ~UpdateChecker() override = default;

    [[nodiscard]] virtual bool available() const = 0;
    [[nodiscard]] virtual QString availableVersion() const = 0;
    [[nodiscard]] virtual QUrl availableUrl() const = 0;
    [[nodiscard]] virtual QString availableNotes() const = 0;
    /// Whether the last check failed (no answer, or an unusable one).
    [[nodiscard]] virtual bool lastCheckFailed() const = 0;
    /// This build's version, as compared with the service's.
    [[nodiscard]] virtual QString currentVersion() const = 0;

    /// Checks at once, then every four hours; calling again restarts the timer.
    virtual void startPeriodicChecks() = 0;
    /// One check. A dismissed version is skipped only with `respectDismissed`.
    virtual QCoro::Task<void> check(bool respectDismissed, bool reportFailure) = 0;
    /// Remembers the offered version as dismissed and withdraws the offer.
    Q_INVOKABLE virtual void dismiss() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace quillet
