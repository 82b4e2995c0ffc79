#pragma once

#include "service/HttpTransfer.h"

#include <QUrl>

#include <curl/curl.h>

namespace quillet::http {

// The route of one exchange, as the caller decided it: its proxy, and the
// authorities it trusts besides the system's.
void applyRoute(CURL *easy, const HttpTransfer::Request &request);
// Whether `a` and `b` share scheme, host and port: a redirect is followed only then.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace quillet::http
