#pragma once

#include "account/AppleSignInSession.h"
#include "platform/GoogleSignIn.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillet {

/// The process-wide sign-in helpers that outlive any one sheet: the pending
/// Apple session (answered through the app's URL scheme) and the Google
/// sign-in component.
class AccountServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using BrowserOpener = std::function<bool(const QUrl &)>;

    AccountServices(
        AppleSignInSession *apple, GoogleSignIn *google, BrowserOpener openBrowser, QObject *parent = nullptr);
    ~AccountServices() override;

    /// Helpers over the system browser, this build's service and Google client.
    static AccountServices *createDefault(QObject *parent = nullptr);
    /// The application's instance, made on first use and kept for the process
    /// (a later launch's forwarded links and every sign-in sheet share it).
    static AccountServices *instance();

    [[nodiscard]] AppleSignInSession *apple() const { return m_apple; }
    [[nodiscard]] GoogleSignIn *google() const { return m_google; }

    /// A link the app was asked to open (a later launch forwards its links
    /// here). True when a sign-in took it.
    Q_INVOKABLE bool handleURL(const QUrl &url);
    /// Opens "terms" or "privacy" on the service's web site; any other name does nothing.
    Q_INVOKABLE void openLegalPage(const QString &page);

    static AccountServices *create(QQmlEngine *engine, QJSEngine *);

private:
    QPointer<AppleSignInSession> m_apple;
    QPointer<GoogleSignIn> m_google;
    BrowserOpener m_openBrowser;
};

} // namespace quillet
