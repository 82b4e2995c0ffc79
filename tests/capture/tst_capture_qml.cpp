#include "QuickTestSetup.h"

#include "capture/AudioCaptureTarget.h"
#include "capture/SystemAudioToggleModel.h"
#include "core/Preferences.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

namespace {

/// What the picker's view is given in the app: settings of its own (in a
/// private folder) and a model over a list of applications the test names.
class PickerFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *preferences READ preferences CONSTANT)
public:
    [[nodiscard]] QObject *preferences() { return &m_preferences; }

    /// A picker's model whose listing finds the running applications named.
    Q_INVOKABLE QObject *makeModel(const QStringList &runningApplications)
    {
        QList<quillet::AudioCaptureTarget> list;
        int pid = 100;
        for (const QString &name : runningApplications)
            list.append({pid++, name.toLower(), name, true});
        quillet::SystemAudioToggleModel::Access access;
        access.listTargets = [list]() -> QCoro::Task<QList<quillet::AudioCaptureTarget>> { co_return list; };
        access.preflight = [] { return true; };
        access.request = [] { return true; };
        access.iconFor = [](const QString &) { return QString(); };
        auto *model = new quillet::SystemAudioToggleModel(&m_preferences, access);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
    }
    /// The application the settings hold as the choice; empty when none.
    Q_INVOKABLE QString chosenApplication() const
    {
        if (!m_preferences.boolean(quillet::captureSettings::enabledKey))
            return {};
        const auto saved = quillet::captureSettings::savedTarget(m_preferences);
        return saved ? saved->applicationName : QString();
    }
    Q_INVOKABLE void forget()
    {
        m_preferences.setValue(quillet::captureSettings::enabledKey, false);
        quillet::captureSettings::saveTarget(m_preferences, std::nullopt);
    }

private:
    QTemporaryDir m_dir;
    quillet::Preferences m_preferences {m_dir.filePath(QStringLiteral("settings.ini"))};
};

class CaptureQuickTestSetup : public quillet::test::QuickTestSetup
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("pickerFixture"), &m_picker);
    }

private:
    PickerFixture m_picker;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(capture, CaptureQuickTestSetup)

#include "tst_capture_qml.moc"
