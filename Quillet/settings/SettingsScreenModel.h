#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

class AccountSettingsModel;
class AppState;
class CalendarConnectionModel;
class DataExportModel;
class IntegrationsModel;
class LocalSettingsModel;
class SettingsModel;
class SettingsServices;
class SystemAudioTestModel;
class VocabularyModel;

/// The settings screen's state, one model per card. Made anew each time the
/// screen opens: the privacy settings get a client of their own with the token
/// stored at that moment; every other request uses the application state's client.
class SettingsScreenModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_MOC_INCLUDE("settings/AccountSettingsModel.h")
    Q_MOC_INCLUDE("session/AppState.h")
    Q_MOC_INCLUDE("settings/CalendarConnectionModel.h")
    Q_MOC_INCLUDE("settings/DataExportModel.h")
    Q_MOC_INCLUDE("settings/IntegrationsModel.h")
    Q_MOC_INCLUDE("settings/LocalSettingsModel.h")
    Q_MOC_INCLUDE("settings/SettingsModel.h")
    Q_MOC_INCLUDE("settings/SettingsServices.h")
    Q_MOC_INCLUDE("settings/SystemAudioTestModel.h")
    Q_MOC_INCLUDE("settings/VocabularyModel.h")
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY partsChanged)
    Q_PROPERTY(quillet::SettingsServices *services READ services WRITE setServices NOTIFY partsChanged)
    Q_PROPERTY(quillet::SettingsModel *privacy READ privacy NOTIFY partsChanged)
    Q_PROPERTY(quillet::AccountSettingsModel *account READ account NOTIFY partsChanged)
    Q_PROPERTY(quillet::VocabularyModel *vocabulary READ vocabulary NOTIFY partsChanged)
    Q_PROPERTY(quillet::IntegrationsModel *integrations READ integrations NOTIFY partsChanged)
    Q_PROPERTY(quillet::CalendarConnectionModel *calendar READ calendar NOTIFY partsChanged)
    Q_PROPERTY(quillet::DataExportModel *dataExport READ dataExport NOTIFY partsChanged)
    Q_PROPERTY(quillet::LocalSettingsModel *local READ local NOTIFY partsChanged)
    Q_PROPERTY(quillet::SystemAudioTestModel *audioTest READ audioTest NOTIFY partsChanged)
    /// "Version " and the application's version.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
public:
    /// For QML: set `appState` and `services`; the card models are made when both are there.
    explicit SettingsScreenModel(QObject *parent = nullptr);
    SettingsScreenModel(AppState *appState, SettingsServices *services, QObject *parent = nullptr);
    ~SettingsScreenModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] SettingsServices *services() const { return m_services; }
    void setServices(SettingsServices *services);

    [[nodiscard]] SettingsModel *privacy() const { return m_privacy; }
    [[nodiscard]] AccountSettingsModel *account() const { return m_account; }
    [[nodiscard]] VocabularyModel *vocabulary() const { return m_vocabulary; }
    [[nodiscard]] IntegrationsModel *integrations() const { return m_integrations; }
    [[nodiscard]] CalendarConnectionModel *calendar() const { return m_calendar; }
    [[nodiscard]] DataExportModel *dataExport() const { return m_dataExport; }
    [[nodiscard]] LocalSettingsModel *local() const { return m_local; }
    [[nodiscard]] SystemAudioTestModel *audioTest() const { return m_audioTest; }
    [[nodiscard]] static QString versionText();

    /// The screen was shown: privacy settings, vocabulary, integrations and the
    /// calendar status load one after another; a failure does not stop the next.
    QCoro::Task<void> start();
    Q_INVOKABLE void startLater();
    /// The application came back to the front: only the calendar status is read again.
    Q_INVOKABLE void applicationBecameActive();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void partsChanged();

private:
    void build();

    QPointer<AppState> m_appState;
    QPointer<SettingsServices> m_services;
    bool m_completed = false;
    SettingsModel *m_privacy = nullptr;
    AccountSettingsModel *m_account = nullptr;
    VocabularyModel *m_vocabulary = nullptr;
    IntegrationsModel *m_integrations = nullptr;
    CalendarConnectionModel *m_calendar = nullptr;
    DataExportModel *m_dataExport = nullptr;
    LocalSettingsModel *m_local = nullptr;
    SystemAudioTestModel *m_audioTest = nullptr;
};

} // namespace quillet
