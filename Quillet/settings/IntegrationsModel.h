#pragma once

#include "service/SettingsRecords.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

class AppState;

/// The integrations card: Slack, Notion, webhooks and HubSpot, each a row of
/// fields with Save and, while the service holds it, Disconnect. At most one
/// save or disconnect runs at a time.
class IntegrationsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    Q_PROPERTY(QString slackUrl READ slackUrl WRITE setSlackUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString notionToken READ notionToken WRITE setNotionToken NOTIFY fieldsChanged)
    Q_PROPERTY(QString notionDatabaseId READ notionDatabaseId WRITE setNotionDatabaseId NOTIFY fieldsChanged)
    Q_PROPERTY(QString webhookUrl READ webhookUrl WRITE setWebhookUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString webhookSecret READ webhookSecret WRITE setWebhookSecret NOTIFY fieldsChanged)
    Q_PROPERTY(QString hubspotToken READ hubspotToken WRITE setHubspotToken NOTIFY fieldsChanged)
    /// The kind whose save or disconnect runs; empty when none.
    Q_PROPERTY(QString saving READ saving NOTIFY stateChanged)
    /// Per kind, the outcome of its last save ("Saved ✓" or "Error — try again").
    Q_PROPERTY(QVariantMap status READ qmlStatus NOTIFY stateChanged)
    /// The kinds the service holds.
    Q_PROPERTY(QStringList connectedKinds READ connectedKinds NOTIFY stateChanged)
    /// The kinds whose Save button may be pressed now.
    Q_PROPERTY(QStringList saveableKinds READ saveableKinds NOTIFY saveableKindsChanged)
    /// Text of the last failed disconnect; empty for none.
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY stateChanged)
    /// Why the last load failed; empty once one succeeds.
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
public:
    static inline const QString savedText = QStringLiteral("Saved \u2713");
    static inline const QString saveFailedText = QStringLiteral("Error \u2014 try again");

    explicit IntegrationsModel(AppState *appState, QObject *parent = nullptr);
    ~IntegrationsModel() override;

    [[nodiscard]] QString slackUrl() const { return m_slackUrl; }
    void setSlackUrl(const QString &text);
    [[nodiscard]] QString notionToken() const { return m_notionToken; }
    void setNotionToken(const QString &text);
    [[nodiscard]] QString notionDatabaseId() const { return m_notionDatabaseId; }
    void setNotionDatabaseId(const QString &text);
    [[nodiscard]] QString webhookUrl() const { return m_webhookUrl; }
    void setWebhookUrl(const QString &text);
    [[nodiscard]] QString webhookSecret() const { return m_webhookSecret; }
    void setWebhookSecret(const QString &text);
    [[nodiscard]] QString hubspotToken() const { return m_hubspotToken; }
    void setHubspotToken(const QString &text);

    [[nodiscard]] QString saving() const { return m_saving; }
    [[nodiscard]] const QMap<QString, QString> &status() const { return m_status; }
    [[nodiscard]] QVariantMap qmlStatus() const;
    [[nodiscard]] QStringList connectedKinds() const;
    [[nodiscard]] QStringList saveableKinds() const;
    [[nodiscard]] QString deleteError() const { return m_deleteError; }
    [[nodiscard]] const QString &loadError() const { return m_loadError; }
    [[nodiscard]] const QList<UserIntegration> &integrations() const { return m_integrations; }

    /// Lists what the service holds and fills the fields from it; a failure
    /// keeps what was listed and the fields as they are.
    QCoro::Task<void> load();
    /// Stores the row of `kind` ("slack", "notion", "webhook" or "hubspot") on the service.
    QCoro::Task<void> save(QString kind);
    QCoro::Task<void> disconnectIntegration(QString kind);

    Q_INVOKABLE void saveLater(const QString &kind);
    Q_INVOKABLE void disconnectLater(const QString &kind);
    Q_INVOKABLE void loadLater();
    /// Forgets the outcome shown on that row's Save button.
    Q_INVOKABLE void clearStatus(const QString &kind);

Q_SIGNALS:
    void fieldsChanged();
    void stateChanged();
    void saveableKindsChanged();

private:
    /// What the card knows of one kind: its fields, its requests, its texts.
    struct Kind;
    /// One row per kind, in the order the card lists them.
    static const QList<Kind> &kinds();
    /// The row of `kind`; null for an unknown one.
    static const Kind *findKind(const QString &kind);

    void setField(QString &field, const QString &text, const QString &kind);
    void applyConfigs();
    void setSaving(const QString &kind);
    [[nodiscard]] bool fieldsReady(const Kind &kind) const;

    QPointer<AppState> m_appState;
    QString m_slackUrl;
    QString m_notionToken;
    QString m_notionDatabaseId;
    QString m_webhookUrl;
    QString m_webhookSecret;
    QString m_hubspotToken;
    QString m_saving;
    QMap<QString, QString> m_status;
    QString m_deleteError;
    QString m_loadError;
    QList<UserIntegration> m_integrations;
};

} // namespace quillet
