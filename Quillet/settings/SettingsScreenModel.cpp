/*
 * Gathers the models behind the settings cards and loads those that get their data by request. The
 * setters, componentComplete() and the second constructor all end in build(), which waits until
 * the application state, the services and the completed QML object are present, in whatever order
 * they come, and then makes the models as children of this object. m_privacy is made first and
 * marks the build as done. start() has an effect only after that, and fetches the cards' data one
 * after another.
 */
#include "settings/SettingsScreenModel.h"

#include "service/APIClient.h"
#include "settings/AccountSettingsModel.h"
#include "session/AppState.h"
#include "BuildConfig.h"
#include "settings/CalendarConnectionModel.h"
#include "settings/DataExportModel.h"
#include "settings/IntegrationsModel.h"
#include "settings/LocalSettingsModel.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsServices.h"
#include "capture/SystemAudioCapture.h"
#include "settings/SystemAudioTestModel.h"
#include "settings/VocabularyModel.h"

#include <QGuiApplication>

namespace quillet {

SettingsScreenModel::SettingsScreenModel(QObject *parent)
    : QObject(parent)
{ }

SettingsScreenModel::SettingsScreenModel(AppState *appState, SettingsServices *services, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_services(services)
    , m_completed(true)
{
    // No QML engine calls componentComplete() on an object made in C++, so m_completed starts out
    // true and the build runs at once; with a null argument it waits for the setter.
    build();
}

SettingsScreenModel::~SettingsScreenModel()
{
    // Leaving the screen does not abandon a data export that is under way.
    if (m_dataExport)
        m_dataExport->outliveScreen();
}

void SettingsScreenModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    m_appState = appState;
    build();
}

void SettingsScreenModel::setServices(SettingsServices *services)
{
    if (m_services == services)
        return;
    m_services = services;
    build();
}

void SettingsScreenModel::componentComplete()
{
    m_completed = true;
    build();
}

void SettingsScreenModel::build()
{
    // Once, when everything is there: the models keep their state for the screen's life.
    if (!m_completed || !m_appState || !m_services || m_privacy)
        return;
    m_privacy = new SettingsModel(std::shared_ptr<APIClient>(m_appState->makeScreenClient()), this);
    m_account = new AccountSettingsModel(m_appState, m_services->urls(), this);
    m_vocabulary = new VocabularyModel(m_appState, this);
    m_integrations = new IntegrationsModel(m_appState, this);
    m_calendar = new CalendarConnectionModel(m_appState, m_services->urls(), this);
    m_dataExport = new DataExportModel(m_appState, this);
    // The audio test asks for a capture only when it runs, and by then the services may be gone.
    // The guarded pointer then yields no capture, which the test reports as a failure.
    QPointer<SettingsServices> services = m_services;
    m_local = new LocalSettingsModel(
        m_services->preferences(), m_services->launchAtLogin(), m_services->windowTitlesCheck(), this);
    m_audioTest = new SystemAudioTestModel(
        [services]() -> std::unique_ptr<SystemAudioCapture> { return services ? services->makeCapture() : nullptr; },
        {}, this);
    // The connection has this object as its context, so it ends with the screen. Without a
    // QGuiApplication there is nothing to connect to.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    Q_EMIT partsChanged();
}

QString SettingsScreenModel::versionText()
{
    const QString version = build::appVersion();
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("0.0.0") : version);
}

QCoro::Task<void> SettingsScreenModel::start()
{
    if (!m_privacy)
        co_return;
    QPointer<SettingsScreenModel> self(this);
    // Each step handles its own failure; the children die with this object, so check it between steps.
    co_await m_privacy->load();
    if (!self)
        co_return;
    co_await m_vocabulary->load();
    if (!self)
        co_return;
    co_await m_integrations->load();
    if (!self)
        co_return;
    // Nothing follows this wait, so no check of self is needed after it.
    co_await m_calendar->loadStatus();
}

void SettingsScreenModel::startLater()
{
    QCoro::connect(start(), this, [] {});
}

void SettingsScreenModel::applicationBecameActive()
{
    if (m_calendar)
        m_calendar->loadStatusLater();
}

} // namespace quillet
