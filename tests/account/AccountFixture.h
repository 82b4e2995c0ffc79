#pragma once

// The application's session fixture (a fake service and the application state
// pointed at it) with the answers a successful sign-in needs.

#include "AppTestSupport.h"

#include <QSignalSpy>

namespace quillet::test {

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

struct AccountFixture : SessionFixture
{
    AccountFixture() { fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {})); }

    [[nodiscard]] AppState *app() const { return state.get(); }
    [[nodiscard]] bool signedIn() const { return state->isSignedIn(); }
};

} // namespace quillet::test

Q_DECLARE_METATYPE(quillet::test::Reply)
