#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

/// The user's browser in tests: records the address it is asked to open and,
/// when told to, follows it (redirects included) as a browser would.
class ScriptedBrowser
{
public:
    enum class Mode { Follow, Hold, FailToOpen };

    bool open(const QUrl &url)
    {
        opened.append(url);
        if (mode == Mode::FailToOpen)
            return false;
        if (mode == Mode::Follow)
            get(url);
        return true;
    }

    /// Loads `url` the way the browser would; the reply is kept in `lastReply`.
    QNetworkReply *get(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        lastReply = network.get(request);
        return lastReply;
    }

    Mode mode = Mode::Follow;
    QList<QUrl> opened;
    QNetworkAccessManager network;
    QNetworkReply *lastReply = nullptr;
};
