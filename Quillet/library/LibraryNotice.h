#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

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

    /// Writes a notice that clears itself after 2 s (4 s for an error).
    Q_INVOKABLE void showToast(const QString &text, bool isError);

Q_SIGNALS:
    void toastChanged();

private:
    QString m_toast;
    bool m_toastIsError = false;
    std::chrono::milliseconds m_successNotice {2000};
    std::chrono::milliseconds m_errorNotice {4000};
    QTimer m_toastTimer;
};

} // namespace quillet
