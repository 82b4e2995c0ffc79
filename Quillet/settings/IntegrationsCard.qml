import QtQuick
import QtQuick.Layouts
import Quillet

// The Integrations card: one row per service a finished recording is sent to,
// each with its fields.
SettingsCard {
    id: card
    required property IntegrationsModel integrations

    objectName: "integrationsCard"
    title: "Integrations"
    systemImage: "puzzlepiece.extension"
    contentSpacing: 12

    CaptionText { text: "Connect Quillet to Slack and Notion to automatically share transcripts." }
    LoadFailure {
        objectName: "integrationsLoadError"
        Layout.fillWidth: true
        inline: true
        message: card.integrations.loadError
        offersRetry: false
    }
    CaptionText {
        objectName: "integrationDeleteError"
        visible: card.integrations.deleteError !== ""
        text: card.integrations.deleteError
        color: QuilletPalette.danger
    }
    IntegrationRow {
        model: card.integrations
        kind: "slack"
        title: "Slack"
        help: "Paste an Incoming Webhook URL from your Slack app."
        QuilletTextField {
            objectName: "slackUrlField"
            Layout.fillWidth: true
            placeholderText: "https://hooks.slack.com/services/\u2026"
            text: card.integrations.slackUrl
            onTextEdited: card.integrations.slackUrl = text
        }
    }
    Divider {}
    IntegrationRow {
        model: card.integrations
        kind: "notion"
        title: "Notion"
        help: "Create an integration at https://www.notion.so/my-integrations and share your database with it."
        QuilletTextField {
            objectName: "notionTokenField"
            Layout.fillWidth: true
            placeholderText: "Integration token (secret_\u2026)"
            // A token is a credential: masked like the other secrets of this card.
            echoMode: TextInput.Password
            text: card.integrations.notionToken
            onTextEdited: card.integrations.notionToken = text
        }
        QuilletTextField {
            objectName: "notionDatabaseField"
            Layout.fillWidth: true
            placeholderText: "Database ID"
            text: card.integrations.notionDatabaseId
            onTextEdited: card.integrations.notionDatabaseId = text
        }
    }
    Divider {}
    IntegrationRow {
        model: card.integrations
        kind: "webhook"
        title: "Webhooks"
        help: "Fires on every finished recording \u2014 compatible with Zapier, Make, n8n, or your own endpoint."
        QuilletTextField {
            objectName: "webhookUrlField"
            Layout.fillWidth: true
            placeholderText: "https://hooks.zapier.com/hooks/catch/\u2026"
            text: card.integrations.webhookUrl
            onTextEdited: card.integrations.webhookUrl = text
        }
        QuilletTextField {
            objectName: "webhookSecretField"
            Layout.fillWidth: true
            placeholderText: "Signing secret (optional)"
            echoMode: TextInput.Password
            text: card.integrations.webhookSecret
            onTextEdited: card.integrations.webhookSecret = text
        }
    }
    Divider {}
    IntegrationRow {
        model: card.integrations
        kind: "hubspot"
        title: "HubSpot"
        help: "Logs each recording as a Note in your HubSpot activity feed."
        QuilletTextField {
            objectName: "hubspotTokenField"
            Layout.fillWidth: true
            placeholderText: "Private App access token (pat-\u2026)"
            echoMode: TextInput.Password
            text: card.integrations.hubspotToken
            onTextEdited: card.integrations.hubspotToken = text
        }
    }
}
