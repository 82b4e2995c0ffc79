#pragma once

#include <QObject>
#include <QQmlIncubator>
#include <QUrl>

#include <memory>

class QQmlComponent;
class QQmlEngine;

namespace quillet {

/// Readies the toolkit's own file dialog while the app is idle. Without a
/// desktop dialog service, Qt Quick draws its file dialog from QML that it
/// compiles and first builds on the first `open()`, which holds the
/// interface for tens of milliseconds just as the user asks to save. Here
/// that QML is compiled on the engine's loader thread, one throwaway dialog
/// is built a slice at a time between frames and dropped, and the first real
/// dialog then opens as fast as any later one. A dialog that cannot be
/// prepared this way (another Qt, a desktop dialog) is simply left alone.
class DialogWarmUp : public QObject
{
    Q_OBJECT
public:
    /// The file dialog's QML as the toolkit ships it.
    static QUrl fileDialogUrl();

    /// Starts at once; `finished` comes when the work is done or given up.
    /// Keep the object: it holds the compiled dialog for the engine's cache.
    DialogWarmUp(QQmlEngine &engine, const QUrl &url = fileDialogUrl(), QObject *parent = nullptr);
    ~DialogWarmUp() override;

    [[nodiscard]] bool isFinished() const { return m_finished; }
    /// Whether a dialog was built (and dropped again).
    [[nodiscard]] bool built() const { return m_built; }

Q_SIGNALS:
    void finished();

private:
    class Incubator;
    void componentReady();
    void incubated(bool built);
    void finish();

    std::unique_ptr<QQmlComponent> m_component;
    std::unique_ptr<Incubator> m_incubator;
    bool m_finished = false;
    bool m_built = false;
};

} // namespace quillet
