/*
 * Reads and changes the user's settings: privacy, vocabulary, links to outside services, and the
 * calendar connection. Reads and saves give back the service's typed answer, while removals return
 * nothing and report trouble only by throwing. Vocabulary words are addressed by id, but an
 * integration is addressed by its kind in a fixed path, so saving one needs no earlier lookup or
 * create call. Nothing is cached here, so a later list call asks the service again.
 */
#include "service/APIClientRequests.h"

namespace quillet {

namespace json = quilletkit::json;

// ---- privacy --------------------------------------------------------------------

QCoro::Task<PrivacySettings> APIClient::getPrivacySettings()
{
    co_return co_await get<PrivacySettings>(QStringLiteral("/settings/privacy"));
}

QCoro::Task<PrivacySettings> APIClient::updatePrivacySettings(PrivacyUpdate update)
{
    // The answer has the same type as that of getPrivacySettings, so a caller can handle both
    // alike.
    const QJsonValue payload = json::encode(update);
    co_return co_await patch<PrivacySettings>(QStringLiteral("/settings/privacy"), payload);
}

// ---- vocabulary -----------------------------------------------------------------

QCoro::Task<QList<VocabularyWord>> APIClient::listVocabulary()
{
    co_return co_await get<QList<VocabularyWord>>(QStringLiteral("/settings/vocabulary"));
}

QCoro::Task<VocabularyWord> APIClient::addVocabularyWord(QString word)
{
    // The word is sent untouched; blank or repeated words are not filtered on this side.
    const QJsonValue payload = json::Writer().set(u"word", word).take();
    co_return co_await post<VocabularyWord>(QStringLiteral("/settings/vocabulary"), payload);
}

QCoro::Task<void> APIClient::deleteVocabularyWord(QString wordId)
{
    // Removal takes the id of the entry, not the word itself.
    co_await deletePath(joinPath(u"/settings/vocabulary/", segment(wordId)));
}

// ---- integrations ---------------------------------------------------------------

QCoro::Task<QList<UserIntegration>> APIClient::listIntegrations()
{
    co_return co_await get<QList<UserIntegration>>(QStringLiteral("/settings/integrations"));
}

QCoro::Task<UserIntegration> APIClient::saveSlackIntegration(QString webhookUrl, bool enabled)
{
    const QJsonValue payload = json::Writer().set(u"webhook_url", webhookUrl).set(u"enabled", enabled).take();
    // PUT to a fixed path means a second save addresses the same Slack entry as the first, where a
    // POST to a list could add another. Turning the integration off also goes through here, with
    // enabled false and the webhook URL sent again.
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/slack"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveNotionIntegration(QString token, QString databaseId, bool enabled)
{
    // Token and database id are both plain strings, so the key beside each value is what keeps
    // them apart.
    const QJsonValue payload
        = json::Writer().set(u"token", token).set(u"database_id", databaseId).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/notion"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveWebhookIntegration(QString url, std::optional<QString> secret, bool enabled)
{
    // An empty secret becomes a missing one, so "" and no value send the same payload. The
    // parameter is the coroutine's own copy, and resetting it does not touch the caller's value.
    if (secret && secret->isEmpty())
        secret.reset();
    const QJsonValue payload = json::Writer().set(u"url", url).set(u"secret", secret).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/webhook"), payload);
}

QCoro::Task<UserIntegration> APIClient::saveHubSpotIntegration(QString accessToken, bool enabled)
{
    const QJsonValue payload = json::Writer().set(u"access_token", accessToken).set(u"enabled", enabled).take();
    co_return co_await put<UserIntegration>(QStringLiteral("/settings/integrations/hubspot"), payload);
}

QCoro::Task<void> APIClient::deleteSlackIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/slack"));
}

QCoro::Task<void> APIClient::deleteNotionIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/notion"));
}

QCoro::Task<void> APIClient::deleteWebhookIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/webhook"));
}

// No id is needed, as the path itself names the integration; the same holds for the other three
// removals.
QCoro::Task<void> APIClient::deleteHubSpotIntegration()
{
    co_await deletePath(QStringLiteral("/settings/integrations/hubspot"));
}

// ---- calendar -------------------------------------------------------------------

QCoro::Task<CalendarStatus> APIClient::getCalendarStatus()
{
    co_return co_await get<CalendarStatus>(QStringLiteral("/calendar/status"));
}

QCoro::Task<CalendarConnectUrl> APIClient::getCalendarConnectURL()
{
    // This only fetches the answer that holds the connect address; nothing here opens it or waits
    // for the user to finish connecting, so getCalendarStatus has to be asked separately.
    co_return co_await get<CalendarConnectUrl>(QStringLiteral("/calendar/connect"));
}

QCoro::Task<QList<UpcomingMeeting>> APIClient::listUpcomingMeetings()
{
    co_return co_await get<QList<UpcomingMeeting>>(QStringLiteral("/calendar/upcoming"));
}

QCoro::Task<void> APIClient::disconnectCalendar()
{
    co_await deletePath(QStringLiteral("/calendar/disconnect"));
}

} // namespace quillet
