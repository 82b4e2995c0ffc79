/*
 * Builds JSON bodies in the shape the fake service answers with, and a fixture that joins a
 * signed-in-capable session with fake machine-side services. The constructor hands
 * SettingsServices plain pointers to the fixture's own members, so nothing may use the services
 * once the fixture is gone. calls() turns the fake's request log into short strings, which lets a
 * test check the order of requests against one list.
 */
#pragma once

// A signed-in application state over the fake service, with the machine-side
// services of the settings screen replaced by fakes.

#include "../app/AppTestSupport.h"

#include "platform/LaunchAtLogin.h"
#include "platform/LoginItem.h"
#include "core/Preferences.h"
#include "settings/SettingsServices.h"
#include "platform/UrlOpener.h"

#include <QTemporaryDir>

namespace quillet::test {

inline QJsonObject privacyJson(const QString &retention, bool memory, bool sharing)
{
    return {{"retention_policy", retention}, {"memory_indexing_enabled", memory}, {"sharing_enabled", sharing}};
}

inline QJsonObject wordJson(const QString &id, const QString &word)
{
    return {{"id", id}, {"word", word}, {"created_at", "2026-01-01T10:00:00Z"}};
}

inline QJsonObject integrationJson(const QString &kind, const QJsonObject &config, bool enabled = true)
{
    return {{"kind", kind}, {"enabled", enabled}, {"config", config}};
}

inline QJsonObject calendarJson(bool configured, bool connected)
{
    return {{"configured", configured}, {"connected", connected}};
}

struct SettingsFixture : SessionFixture
{
    QTemporaryDir dir;
    // Must stay below dir: members are initialised in declaration order, and the path comes from
    // dir.
    Preferences preferences {dir.filePath(QStringLiteral("settings.ini"))};
    FakeLoginItem *loginItem = nullptr;
    std::unique_ptr<LaunchAtLogin> login;
    RecordingUrlOpener urls;
    // Declared last, so it is destroyed first, while the objects its parts point at still exist.
    std::unique_ptr<SettingsServices> services;

    SettingsFixture()
    {
        auto item = std::make_unique<FakeLoginItem>();
        // Taken before the move below, which leaves item empty.
        loginItem = item.get();
        login = std::make_unique<LaunchAtLogin>(std::move(item));
        SettingsServices::Parts parts;
        parts.preferences = &preferences;
        parts.launchAtLogin = login.get();
        parts.urls = &urls;
        parts.canReadWindowTitles = [] { return true; };
        services = std::make_unique<SettingsServices>(std::move(parts));
    }

    /// The requests received so far as "METHOD /path" below /api.
    [[nodiscard]] QStringList calls() const
    {
        QStringList out;
        for (const Request &r : fake.requests())
            out << QString::fromLatin1(r.method + ' ' + r.apiPath());
        return out;
    }
};

} // namespace quillet::test
