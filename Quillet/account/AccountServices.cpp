#include "AccountServices.h"

#include "AppleSignInSession.h"
#include "BuildConfig.h"
#include "LoopbackGoogleSignIn.h"
#include "SingletonInstance.h"

#include <QDesktopServices>

namespace quillet {

AccountServices::AccountServices(
    AppleSignInSession *apple, GoogleSignIn *google, BrowserOpener openBrowser, QObject *parent)
    : QObject(parent)
    , m_apple(apple)
    , m_google(google)
    , m_openBrowser(std::move(openBrowser))
{ }

AccountServices::~AccountServices() = default;

AccountServices *AccountServices::createDefault(QObject *parent)
{
    const auto openBrowser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    auto *services = new AccountServices(nullptr, nullptr, openBrowser, parent);
    services->m_apple = new AppleSignInSession(QUrl(build::serviceURL()), openBrowser, services);
    services->m_google = new LoopbackGoogleSignIn(GoogleOAuthConfig::fromBuild(), openBrowser, services);
    return services;
}

bool AccountServices::handleURL(const QUrl &url)
{
    return m_apple && m_apple->handleURL(url);
}

void AccountServices::openLegalPage(const QString &page)
{
    if (page != QLatin1String("terms") && page != QLatin1String("privacy"))
        return;
    QUrl url(build::serviceURL());
    url.setPath(QLatin1Char('/') + page);
    url.setQuery(QString());
    if (m_openBrowser && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        m_openBrowser(url);
}

AccountServices *AccountServices::create(QQmlEngine *engine, QJSEngine *)
{
    return SingletonInstance<AccountServices>::create(engine, [] { return createDefault(); });
}

} // namespace quillet
