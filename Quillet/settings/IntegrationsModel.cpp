/*
 * Keeps the editable text for four outside services, and loads, stores and removes their
 * connections through the API client. One table describes each kind, and load, save and disconnect
 * read its rows instead of branching per service. Field changes go through setField, and answers
 * from the service land in m_integrations, from which connectedKinds is worked out. save and
 * disconnectIntegration share m_saving as a lock: set before the request, cleared when the answer
 * is in. Each coroutine checks that the model still exists before it touches a member again.
 */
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

} // namespace

struct IntegrationsModel::Kind
{
    /// One text field of the row.
    struct Field
    {
        // A pointer to member rather than to a string, so one static table serves every model; it
        // is applied with this->*.
        QString IntegrationsModel::*member;
        /// Its key in the stored integration's config.
        QString configKey;
        /// Save waits until it holds more than spaces and tabs.
        bool required;
    };
    /// The kind as the service names it.
    QString name;
    /// In the order they are filled from the config and cleared on a disconnect.
    QList<Field> fields;
    /// Stores the row, given its fields trimmed, in the order of `fields`.
    QCoro::Task<UserIntegration> (*save)(APIClient &api, const QStringList &values);
    QCoro::Task<void> (APIClient::*remove)();
    QString disconnectFailedText;
};

const QList<IntegrationsModel::Kind> &IntegrationsModel::kinds()
{
    // Built on the first call and unchanged after, so a row pointer from findKind stays good
    // across a co_await.
    static const QList<Kind> table {
        {slack, {{&IntegrationsModel::m_slackUrl, QStringLiteral("webhook_url"), true}},
            [](APIClient &api, const QStringList &values) { return api.saveSlackIntegration(values.at(0), true); },
            &APIClient::deleteSlackIntegration, QStringLiteral("Couldn't disconnect Slack. Try again.")},
        {notion,
            {{&IntegrationsModel::m_notionToken, QStringLiteral("token"), true},
                {&IntegrationsModel::m_notionDatabaseId, QStringLiteral("database_id"), true}},
            [](APIClient &api, const QStringList &values) {
                // The indexes follow the order of the fields above: 0 is the token, 1 the database
                // id. Both are strings, so the compiler would not notice a swap.
                return api.saveNotionIntegration(values.at(0), values.at(1), true);
            },
            &APIClient::deleteNotionIntegration, QStringLiteral("Couldn't disconnect Notion. Try again.")},
        {webhook,
            {{&IntegrationsModel::m_webhookUrl, QStringLiteral("url"), true},
                {&IntegrationsModel::m_webhookSecret, QStringLiteral("secret"), false}},
            [](APIClient &api, const QStringList &values) {
                // No secret is sent rather than an empty one.
                std::optional<QString> secret;
                // save() trims first, so a secret of two spaces arrives here as empty and is left
                // out.
                if (!values.at(1).isEmpty())
                    secret = values.at(1);
                return api.saveWebhookIntegration(values.at(0), secret, true);
            },
            &APIClient::deleteWebhookIntegration, QStringLiteral("Couldn't disconnect the webhook. Try again.")},
        {hubspot, {{&IntegrationsModel::m_hubspotToken, QStringLiteral("access_token"), true}},
            [](APIClient &api, const QStringList &values) { return api.saveHubSpotIntegration(values.at(0), true); },
            &APIClient::deleteHubSpotIntegration, QStringLiteral("Couldn't disconnect HubSpot. Try again.")},
    };
    return table;
}

const IntegrationsModel::Kind *IntegrationsModel::findKind(const QString &kind)
{
    for (const Kind &row : kinds()) {
        if (row.name == kind)
            return &row;
    }
    return nullptr;
}

IntegrationsModel::IntegrationsModel(AppState *appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{
    // saveableKinds depends on the field texts and on m_saving, which these two signals announce;
    // without the second, the Save buttons would not come back after a request.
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
    // Equal text stops here, so filling a row with what it already shows keeps its status and
    // sends no signal.
    if (field == text)
        return;
    // Stored before clearStatus, whose stateChanged makes listeners read saveableKinds again: they
    // must find the new text.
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

// Walks the table, not the service's list, so the order is the card's, duplicates show once and
// unknown kinds drop out: webhook, slack, slack gives slack, webhook.
QStringList IntegrationsModel::connectedKinds() const
{
    QStringList connected;
    for (const Kind &kind : kinds()) {
        if (std::any_of(m_integrations.cbegin(), m_integrations.cend(),
                [&](const UserIntegration &i) { return i.kind == kind.name; }))
            connected.append(kind.name);
    }
    return connected;
}

bool IntegrationsModel::fieldsReady(const Kind &kind) const
{
    // Optional fields never hold a row back: a webhook with a URL and no secret is ready, Notion
    // with a token and a blank database id is not.
    return std::all_of(kind.fields.cbegin(), kind.fields.cend(), [this](const Kind::Field &field) {
        return !field.required || !trimSpacesAndTabs(this->*field.member).isEmpty();
    });
}

QStringList IntegrationsModel::saveableKinds() const
{
    QStringList saveable;
    if (!m_saving.isEmpty())
        return saveable;
    for (const Kind &kind : kinds()) {
        if (fieldsReady(kind))
            saveable.append(kind.name);
    }
    return saveable;
}

QCoro::Task<void> IntegrationsModel::load()
{
    if (!m_appState)
        co_return;
    QPointer<IntegrationsModel> self(this);
    // Stays unset only on failure. An empty list is a success: it clears the load error and
    // empties the fields.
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
    // The first entry of a kind wins; a kind that is not listed gives empty text, so its fields
    // are cleared.
    const auto config = [this](const QString &kind, const QString &key) {
        for (const UserIntegration &i : std::as_const(m_integrations)) {
            if (i.kind == kind)
                return i.config.value(key);
        }
        return QString();
    };
    for (const Kind &kind : kinds()) {
        for (const Kind::Field &field : kind.fields)
            setField(this->*field.member, config(kind.name, field.configKey), kind.name);
    }
}

QCoro::Task<void> IntegrationsModel::save(QString kind)
{
    const Kind *row = findKind(kind);
    if (!m_appState || !m_saving.isEmpty() || !row || !fieldsReady(*row))
        co_return;
    QPointer<IntegrationsModel> self(this);
    setSaving(kind);
    APIClient &api = m_appState->api();
    // Arguments are made before the co_await: a temporary built inside a
    // co_await expression can be destroyed twice by this compiler.
    QStringList values;
    // A trimmed copy, taken before the request: the fields keep their spaces, and later typing
    // does not change what is sent.
    for (const Kind::Field &field : row->fields)
        values.append(trimSpacesAndTabs(this->*field.member));
    std::optional<UserIntegration> stored;
    try {
        stored = co_await row->save(api, values);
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
    // Cleared before the signal, since saveableKinds is empty for as long as m_saving is set.
    m_saving.clear();
    Q_EMIT stateChanged();
}

QCoro::Task<void> IntegrationsModel::disconnectIntegration(QString kind)
{
    const Kind *row = findKind(kind);
    // Unlike save(), asks nothing of the fields, so a row whose text was emptied can still be
    // disconnected.
    if (!m_appState || !m_saving.isEmpty() || !row)
        co_return;
    QPointer<IntegrationsModel> self(this);
    setSaving(kind);
    APIClient &api = m_appState->api();
    bool removed = false;
    try {
        co_await (api.*row->remove)();
        removed = true;
    } catch (const std::exception &) {
        qCInfo(lcIntegrations) << "disconnecting an integration failed:" << kind;
    }
    if (!self)
        co_return;
    if (!removed) {
        m_deleteError = row->disconnectFailedText;
        m_saving.clear();
        Q_EMIT stateChanged();
        co_return;
    }
    // Takes out every entry of the kind; one left over would keep the row in connectedKinds.
    m_integrations.removeIf([&](const UserIntegration &i) { return i.kind == kind; });
    for (const Kind::Field &field : row->fields)
        setField(this->*field.member, {}, kind);
    // setField drops the status only when a text changes, so a row whose fields were already empty
    // needs this.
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
    // Signals only if there was something to forget: the first edit after a save does, the next
    // keystrokes do not.
    if (m_status.remove(kind) > 0)
        Q_EMIT stateChanged();
}

void IntegrationsModel::setSaving(const QString &kind)
{
    // Only takes the lock. The coroutines clear m_saving themselves, so that one stateChanged
    // covers both that and the outcome.
    m_saving = kind;
    Q_EMIT stateChanged();
}

} // namespace quillet
