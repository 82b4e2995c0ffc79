/*
 * Gives tests canned user and workspace replies and a fixture that joins a fake service, an
 * in-memory token store and an AppState. Tests add their answers to fake, then drive state.
 */
#pragma once

// A fake service with an application state pointed at it.

#include "service/APIClient.h"
#include "session/AppState.h"
#include "FakeService.h"
#include "core/TokenStore.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <optional>

namespace quillet::test {

inline QJsonObject userJson(
    std::optional<QString> name = QStringLiteral("Ada Lovelace"), QString email = QStringLiteral("ada@example.com"))
{
    QJsonObject o {{"id", "u1"}, {"email", email}, {"email_verified", true}, {"auth_provider", "password"},
        {"is_admin", false}, {"totp_enabled", false}};
    // Without a name the key is left out altogether, not sent as null.
    if (name)
        o.insert(QStringLiteral("name"), *name);
    return o;
}

// orgsJson(2) gives o0 "Team 0" and o1 "Team 1"; 0 gives an empty array.
inline QJsonArray orgsJson(int count)
{
    QJsonArray orgs;
    for (int i = 0; i < count; ++i)
        orgs.append(QJsonObject {{"id", QStringLiteral("o%1").arg(i)}, {"name", QStringLiteral("Team %1").arg(i)},
            {"role", "owner"}, {"member_count", 3}});
    return orgs;
}

struct SessionFixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    InMemoryTokenStore tokens;
    // Last, so it is destroyed before the service, network manager and store it was given.
    std::unique_ptr<AppState> state;

    SessionFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        state = std::make_unique<AppState>(fake.baseUrl(), &tokens, &nam);
    }

    /// Restores with a stored token against /auth/me → 200 and /orgs → `orgs` workspaces.
    void signInThroughRestore(std::optional<QString> name = QStringLiteral("Ada Lovelace"), int orgs = 0)
    {
        tokens.setStoredToken(QStringLiteral("stored"));
        fake.answer("GET", QStringLiteral("/auth/me"), Reply::json(200, userJson(name)));
        fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, orgsJson(orgs)));
        QCoro::waitFor(state->restoreSession());
        // A failure here returns from this helper only; the calling test runs on.
        QVERIFY(state->isSignedIn());
    }
};

} // namespace quillet::test
