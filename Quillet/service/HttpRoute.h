#pragma once

#include "service/HttpTransfer.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <curl/curl.h>

#include <optional>

class QNetworkAccessManager;

namespace quillet::http {

// The route to `url` that the application chose: `session`'s own proxy, its
// factory's, or the system's configuration (the environment, the desktop's
// settings, a proxy-configuration file it may have to fetch), the last
// decided on a thread of its own so the caller never waits for it. A live
// socket's address (ws, wss) goes where its http or https twin goes, so the
// socket and the requests take one route. None when no decision came within
// a bound.
QCoro::Task<std::optional<QNetworkProxy>> decideProxy(QPointer<QNetworkAccessManager> session, QUrl url);

// The route of one exchange, as the caller decided it: its proxy, and the
// authorities it trusts besides the system's.
void applyRoute(CURL *easy, const HttpTransfer::Request &request);
// Whether `a` and `b` share scheme, host and port: a redirect is followed only then.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace quillet::http
