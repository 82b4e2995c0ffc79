#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <chrono>

namespace quillet {

/// The library screen's notice: one short sentence at the foot of the screen,
/// marked as an error or not, that clears itself after a while.
class LibraryNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LibraryScreen")
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastChanged)
public:
    explicit LibraryNotice(QObject *parent = nullptr);

    [[nodiscard]] const QString &toast() const { return m_toast; }
    [[nodiscard]] bool toastIsError() const { return m_toastIsError; }
    /// How long a notice stays up: success and error (2 s and 4 s).
    void setDurations(std::chrono::milliseconds success, std::chrono::milliseconds error);

    /// Writes a notice, and clears the notice then shown after 2 s (4 s for
    /// an error). Each notice has its own clearing, never put off: a notice
    /// that replaces another goes when the earlier one's time is up, if that
    /// comes first.
    Q_INVOKABLE void showToast(const QString &text, bool isError);

Q_SIGNALS:
    void toastChanged();

private:
    QString m_toast;
    bool m_toastIsError = false;
    std::chrono::milliseconds m_successNotice {2000};
    std::chrono::milliseconds m_errorNotice {4000};
};

} // namespace quillet
