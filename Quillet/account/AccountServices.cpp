/*
 * Builds the sign-in helpers shared by the whole process, passes incoming links to the Apple one
 * and opens legal pages in the browser. createDefault() wires one browser opener into both
 * helpers, and instance() hands out the installed object or makes and installs one. QML reaches
 * the same object through create(), so a forwarded link meets the session that a sheet started.
 */
#include "account/AccountServices.h"

#include "account/AppleSignInSession.h"
#include "BuildConfig.h"
#include "platform/LoopbackGoogleSignIn.h"
#include "design/SingletonInstance.h"
#include "platform/UrlOpener.h"
#include "core/WebLinks.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <memory>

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
    // The browser only ever gets http and https addresses.
    auto opener = std::make_shared<DesktopUrlOpener>();
    const auto openBrowser = [opener](const QUrl &url) { return opener->open(url); };
    // The object exists before its helpers because it is their parent; the two null pointers are
    // filled in right after.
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
    // "terms" becomes the path "/terms"; when no address can be built, nothing opens.
    if (const std::optional<QUrl> url = makeWebLink(QLatin1Char('/') + page); url && m_openBrowser)
        m_openBrowser(*url);
}

AccountServices *AccountServices::instance()
{
    if (AccountServices *installed = SingletonInstance<AccountServices>::installed())
        return installed;
    auto *services = createDefault(QCoreApplication::instance());
    SingletonInstance<AccountServices>::install(services);
    return services;
}

AccountServices *AccountServices::create(QQmlEngine *, QJSEngine *)
{
    AccountServices *services = instance();
    // Without explicit C++ ownership the QML engine would delete the shared object on its own
    // teardown.
    QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    return services;
}

} // namespace quillet
