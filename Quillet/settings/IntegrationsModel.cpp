#include "settings/IntegrationsModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "core/TextTrim.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcIntegrations, "com.quillet.macos.integrations")

namespace quillet {

namespace {

const QString slack = QStringLiteral("slack");
const QString notion = QStringLiteral("notion");
const QString webhook = QStringLiteral("webhook");
const QString hubspot = QStringLiteral("hubspot");

QString disconnectFailedText(const QString &kind)
{
    if (kind == slack)
        return QStringLiteral("Couldn't disconnect Slack. Try again.");
    if (kind == notion)
        return QStringLiteral("Couldn't disconnect Notion. Try again.");
    if (kind == webhook)
        return QStringLiteral("Couldn't disconnect the webhook. Try again.");
    return QStringLiteral("Couldn't disconnect HubSpot. Try again.");
}

} // namespace

IntegrationsModel::IntegrationsModel(AppState *appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{
    connect(this, &IntegrationsModel::fieldsChanged, this, &IntegrationsModel::saveableKindsChanged);
    connect(this, &IntegrationsModel::stateChanged, this, &IntegrationsModel::saveableKindsChanged);
}

IntegrationsModel::~IntegrationsModel() = default;

void IntegrationsModel::setSlackUrl(const QString &text)
{
    setField(m_slackUrl, text, slack);
}

void IntegrationsModel::setNotionToken(const QString &text)
{
    setField(m_notionToken, text, notion);
}

void IntegrationsModel::setNotionDatabaseId(const QString &text)
{
    setField(m_notionDatabaseId, text, notion);
}

void IntegrationsModel::setWebhookUrl(const QString &text)
{
    setField(m_webhookUrl, text, webhook);
}

void IntegrationsModel::setWebhookSecret(const QString &text)
{
    setField(m_webhookSecret, text, webhook);
}

void IntegrationsModel::setHubspotToken(const QString &text)
{
    setField(m_hubspotToken, text, hubspot);
}

void IntegrationsModel::setField(QString &field, const QString &text, const QString &kind)
{
    if (field == text)
        return;
    field = text;
    // An edited row no longer shows the outcome of its last save.
    clearStatus(kind);
    Q_EMIT fieldsChanged();
}

QVariantMap IntegrationsModel::qmlStatus() const
{
    QVariantMap out;
    for (auto it = m_status.cbegin(); it != m_status.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QStringList IntegrationsModel::connectedKinds() const
{
    QStringList kinds;
    for (const QString &kind : {slack, notion, webhook, hubspot}) {
        if (std::any_of(m_integrations.cbegin(), m_integrations.cend(),
                [&](const UserIntegration &i) { return i.kind == kind; }))
            kinds.append(kind);
    }
    return kinds;
}

bool IntegrationsModel::fieldsReady(const QString &kind) const
{
    if (kind == slack)
        return !trimSpacesAndTabs(m_slackUrl).isEmpty();
    if (kind == notion)
        return !trimSpacesAndTabs(m_notionToken).isEmpty() && !trimSpacesAndTabs(m_notionDatabaseId).isEmpty();
    if (kind == webhook)
        return !trimSpacesAndTabs(m_webhookUrl).isEmpty();
    if (kind == hubspot)
        return !trimSpacesAndTabs(m_hubspotToken).isEmpty();
    return false;
}

bool IntegrationsModel::isKnownKind(const QString &kind) const
{
    return kind == slack || kind == notion || kind == webhook || kind == hubspot;
}

QStringList IntegrationsModel::saveableKinds() const
{
    QStringList kinds;
    if (!m_saving.isEmpty())
        return kinds;
    for (const QString &kind : {slack, notion, webhook, hubspot}) {
        if (fieldsReady(kind))
            kinds.append(kind);
    }
    return kinds;
}

QCoro::Task<void> IntegrationsModel::load()
{
    if (!m_appState)
        co_return;
    QPointer<IntegrationsModel> self(this);
    std::optional<QList<UserIntegration>> listed;
    try {
        listed = co_await m_appState->api().listIntegrations();
    } catch (const std::exception &) {
        qCInfo(lcIntegrations) << "listing the integrations failed";
    }
    if (!self)
        co_return;
    // A failed load is no sign that nothing is connected: the rows stay as they were.
    if (listed) {
        m_integrations = std::move(*listed);
        applyConfigs();
    }
    m_loadError = listed ? QString() : QStringLiteral("Couldn't load your integrations.");
    Q_EMIT stateChanged();
}

void IntegrationsModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void IntegrationsModel::applyConfigs()
{
    const auto config = [this](const QString &kind, const QString &key) {
        for (const UserIntegration &i : std::as_const(m_integrations)) {
            if (i.kind == kind)
                return i.config.value(key);
        }
        return QString();
    };
    setSlackUrl(config(slack, QStringLiteral("webhook_url")));
    setNotionToken(config(notion, QStringLiteral("token")));
    setNotionDatabaseId(config(notion, QStringLiteral("database_id")));
    setWebhookUrl(config(webhook, QStringLiteral("url")));
    setWebhookSecret(config(webhook, QStringLiteral("secret")));
    setHubspotToken(config(hubspot, QStringLiteral("access_token")));
}

QCoro::Task<void> IntegrationsModel::save(QString kind)
{
    if (!m_appState || !m_saving.isEmpty() || !isKnownKind(kind) || !fieldsReady(kind))
        co_return;
    QPointer<IntegrationsModel> self(this);
    setSaving(kind);
    APIClient &api = m_appState->api();
    // Arguments are made before the co_await: a temporary built inside a
    // co_await expression can be destroyed twice by this compiler.
    const QString first = trimSpacesAndTabs(kind == slack ? m_slackUrl
            : kind == notion                              ? m_notionToken
            : kind == webhook                             ? m_webhookUrl
                                                          : m_hubspotToken);
    const QString databaseId = trimSpacesAndTabs(m_notionDatabaseId);
    const QString secretText = trimSpacesAndTabs(m_webhookSecret);
    std::optional<QString> secret;
    if (!secretText.isEmpty())
        secret = secretText;
    std::optional<UserIntegration> stored;
    try {
        if (kind == slack)
            stored = co_await api.saveSlackIntegration(first, true);
        else if (kind == notion)
            stored = co_await api.saveNotionIntegration(first, databaseId, true);
        else if (kind == webhook)
            stored = co_await api.saveWebhookIntegration(first, secret, true);
        else
            stored = co_await api.saveHubSpotIntegration(first, true);
    } catch (const std::exception &) {
        qCInfo(lcIntegrations) << "saving an integration failed:" << kind;
    }
    if (!self)
        co_return;
    if (stored) {
        // Matched by the row's kind, whatever kind the answer names.
        const auto it = std::find_if(
            m_integrations.begin(), m_integrations.end(), [&](const UserIntegration &i) { return i.kind == kind; });
        if (it != m_integrations.end())
            *it = std::move(*stored);
        else
            m_integrations.append(std::move(*stored));
    }
    m_status.insert(kind, stored ? savedText : saveFailedText);
    m_saving.clear();
    Q_EMIT stateChanged();
}

QCoro::Task<void> IntegrationsModel::disconnectIntegration(QString kind)
{
    if (!m_appState || !m_saving.isEmpty() || !isKnownKind(kind))
        co_return;
    QPointer<IntegrationsModel> self(this);
    setSaving(kind);
    APIClient &api = m_appState->api();
    bool removed = false;
    try {
        if (kind == slack)
            co_await api.deleteSlackIntegration();
        else if (kind == notion)
            co_await api.deleteNotionIntegration();
        else if (kind == webhook)
            co_await api.deleteWebhookIntegration();
        else
            co_await api.deleteHubSpotIntegration();
        removed = true;
    } catch (const std::exception &) {
        qCInfo(lcIntegrations) << "disconnecting an integration failed:" << kind;
    }
    if (!self)
        co_return;
    if (!removed) {
        m_deleteError = disconnectFailedText(kind);
        m_saving.clear();
        Q_EMIT stateChanged();
        co_return;
    }
    m_integrations.removeIf([&](const UserIntegration &i) { return i.kind == kind; });
    if (kind == slack) {
        setSlackUrl({});
    } else if (kind == notion) {
        setNotionToken({});
        setNotionDatabaseId({});
    } else if (kind == webhook) {
        setWebhookUrl({});
        setWebhookSecret({});
    } else {
        setHubspotToken({});
    }
    m_status.remove(kind);
    m_deleteError.clear();
    m_saving.clear();
    Q_EMIT stateChanged();
}

void IntegrationsModel::saveLater(const QString &kind)
{
    QCoro::connect(save(kind), this, [] {});
}

void IntegrationsModel::disconnectLater(const QString &kind)
{
    QCoro::connect(disconnectIntegration(kind), this, [] {});
}

void IntegrationsModel::clearStatus(const QString &kind)
{
    if (m_status.remove(kind) > 0)
        Q_EMIT stateChanged();
}

void IntegrationsModel::setSaving(const QString &kind)
{
    m_saving = kind;
    Q_EMIT stateChanged();
}

} // namespace quillet
