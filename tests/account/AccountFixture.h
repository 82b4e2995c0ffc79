#pragma once

// A fake service, the application state pointed at it, and the answers a
// successful sign-in needs.

#include "AppState.h"
#include "FakeService.h"
#include "TokenStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace quillet::test {

inline QJsonObject userJson(const QString &email = QStringLiteral("ada@example.com"))
{
    return QJsonObject {{QStringLiteral("id"), QStringLiteral("u1")}, {QStringLiteral("email"), email},
        {QStringLiteral("name"), QStringLiteral("Ada")}, {QStringLiteral("email_verified"), true},
        {QStringLiteral("auth_provider"), QStringLiteral("password")}, {QStringLiteral("is_admin"), false},
        {QStringLiteral("totp_enabled"), false}};
}

inline Reply tokenReply(const QString &token = QStringLiteral("service-token"))
{
    return Reply::json(200,
        QJsonObject {{QStringLiteral("access_token"), token}, {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("user"), userJson()}});
}

/// The requests of one method and path (below /api), in order.
inline QList<Request> requestsTo(const FakeService &fake, const QByteArray &method, const QByteArray &path)
{
    QList<Request> found;
    for (const Request &r : fake.requests()) {
        if (r.method == method && r.apiPath() == path)
            found.append(r);
    }
    return found;
}

struct AccountFixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    InMemoryTokenStore tokens;
    std::unique_ptr<AppState> app;

    AccountFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        app = std::make_unique<AppState>(fake.baseUrl(), &tokens, &nam);
    }

    [[nodiscard]] bool signedIn() const { return app->authState() == AppState::AuthState::SignedIn; }
};

} // namespace quillet::test

Q_DECLARE_METATYPE(quillet::test::Reply)
