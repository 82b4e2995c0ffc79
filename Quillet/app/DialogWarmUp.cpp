#include "app/DialogWarmUp.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcDialogWarmUp, "com.quillet.macos.dialogWarmUp")

namespace quillet {

class DialogWarmUp::Incubator : public QQmlIncubator
{
public:
    explicit Incubator(DialogWarmUp &owner)
        : QQmlIncubator(QQmlIncubator::Asynchronous)
        , m_owner(owner)
    { }

protected:
    void statusChanged(Status status) override
    {
        if (status != Ready && status != Error)
            return;
        // Called from inside the incubation: act once it has returned.
        QMetaObject::invokeMethod(
            &m_owner, [owner = &m_owner, built = status == Ready] { owner->incubated(built); }, Qt::QueuedConnection);
    }

private:
    DialogWarmUp &m_owner;
};

QUrl DialogWarmUp::fileDialogUrl()
{
    // Where Qt Quick Dialogs keeps the dialog it draws itself: in the resources
    // of its implementation library, loaded with any import of QtQuick.Dialogs.
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"));
}

DialogWarmUp::DialogWarmUp(QQmlEngine &engine, const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_component(std::make_unique<QQmlComponent>(&engine))
{
    // Queued: a load that ends at once (a missing file) must not finish
    // before whoever made this object can listen.
    connect(
        m_component.get(), &QQmlComponent::statusChanged, this,
        [this](QQmlComponent::Status status) {
            if (status == QQmlComponent::Ready || status == QQmlComponent::Error)
                componentReady();
        },
        Qt::QueuedConnection);
    m_component->loadUrl(url, QQmlComponent::Asynchronous);
    if (!m_component->isLoading())
        QMetaObject::invokeMethod(this, &DialogWarmUp::componentReady, Qt::QueuedConnection);
}

DialogWarmUp::~DialogWarmUp()
{
    if (m_incubator)
        m_incubator->clear();
}

void DialogWarmUp::componentReady()
{
    if (m_finished || m_incubator)
        return;
    if (!m_component->isReady()) {
        qCDebug(lcDialogWarmUp).noquote() << "file dialog not prepared:" << m_component->errorString().trimmed();
        finish();
        return;
    }
    // Without a window's controller to build it between frames, compiling is all.
    if (!m_component->engine()->incubationController()) {
        finish();
        return;
    }
    m_incubator = std::make_unique<Incubator>(*this);
    m_component->create(*m_incubator);
}

void DialogWarmUp::incubated(bool built)
{
    if (m_finished)
        return;
    m_built = built;
    if (built)
        delete m_incubator->object();
    m_incubator->clear();
    finish();
}

void DialogWarmUp::finish()
{
    m_finished = true;
    Q_EMIT finished();
}

} // namespace quillet
