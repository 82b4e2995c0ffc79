/*
 * Fetches a JSON manifest from the service host, compares its version with the running one and
 * holds a newer release as an offer that can be opened or dismissed. check() drives this:
 * fetchManifest() turns the reply into a Manifest or nothing, take() decides whether to offer it,
 * and the result sets the failure flag and the time of the last check. The dismissed version is
 * kept in the preferences, where automatic checks respect it and requested ones do not. Checks can
 * overlap because they suspend during the request, so a counter tracks how many are running.
 */
#include "UpdateChecker.h"

#include "BuildConfig.h"
#include "Preferences.h"
#include "UrlOpener.h"

#include <quilletkit/Json.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroNetworkReply>

#include <memory>

Q_LOGGING_CATEGORY(lcUpdates, "com.quillet.macos.updates")

namespace quillet {

using namespace std::chrono_literals;
namespace json = quilletkit::json;

UpdateChecker::UpdateChecker(Preferences &preferences, QNetworkAccessManager *network, UrlOpener &opener,
                             QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_network(network)
    , m_opener(opener)
    , m_serviceBase(build::serviceURL())
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setCurrentVersion(build::appVersion());
    m_periodic.setInterval(4h);
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    connect(&m_periodic, &QTimer::timeout, this, [this] { check(true, false); });
}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::setCurrentVersion(const QString &version)
{
    // With "0.0.0" as the fallback, a manifest version such as "0.0.1" already counts as newer.
    m_currentVersion = version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

std::optional<QUrl> UpdateChecker::manifestURL(const QUrl &serviceBase)
{
    if (!serviceBase.isValid() || serviceBase.isRelative())
        return std::nullopt;
    QUrl url = serviceBase;
    // Scheme, host and port stay: a base with port 8080 and path "/api" keeps the port and loses
    // the path. Null strings remove the query and fragment along with their delimiters.
    url.setPath(QStringLiteral("/mac-latest.json"));
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

namespace {

// A whole decimal number with an optional sign; anything else, or a number
// that does not fit, counts as 0.
qint64 versionPart(QStringView part)
{
    QStringView digits = part;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return 0;
    // toLongLong() ignores surrounding whitespace, so the digits are checked here first: " 5"
    // counts as 0, not 5.
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    // A minus sign stays in the parsed text, so "-3" gives -3 and even the lowest 64-bit value
    // fits.
    const qint64 value = part.startsWith(u'+') ? digits.toLongLong(&ok, 10) : part.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> versionParts(QStringView version)
{
    QList<qint64> parts;
    for (const QStringView part : version.split(u'.', Qt::SkipEmptyParts))
        parts.append(versionPart(part));
    return parts;
}

} // namespace

bool UpdateChecker::isNewer(QStringView candidate, QStringView current)
{
    const QList<qint64> a = versionParts(candidate);
    const QList<qint64> b = versionParts(current);
    // Parts compare as numbers and missing ones count as 0: "1.10" is newer than "1.9", while
    // "1.2" and "1.2.0" are equal.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a.at(i) : 0;
        const qint64 y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QCoro::Task<void> UpdateChecker::check(bool respectDismissed, bool reportFailure)
{
    QPointer<UpdateChecker> self(this);
    if (m_running++ == 0)
        Q_EMIT checkingChanged();

    const std::optional<Manifest> manifest = co_await fetchManifest();
    // The checker may have been deleted during the request, so no member may be touched before
    // this test.
    if (!self)
        co_return;

    const Outcome outcome = manifest ? take(*manifest, respectDismissed) : Outcome::Failed;
    // A failed automatic check clears the flag: only a check the user asked
    // for has a failure to report.
    setLastCheckFailed(outcome == Outcome::Failed ? reportFailure : false);
    if (--m_running == 0)
        Q_EMIT checkingChanged();
    // Failed checks are stamped too. Listeners of checkingChanged still read the previous time, as
    // it is set after that signal.
    m_lastCheckedAt = m_clock();
    Q_EMIT lastCheckedAtChanged();
}

QCoro::Task<std::optional<UpdateChecker::Manifest>> UpdateChecker::fetchManifest()
{
    const std::optional<QUrl> url = manifestURL(m_serviceBase);
    if (!url || !m_network) {
        qCInfo(lcUpdates) << "No manifest address to check";
        co_return std::nullopt;
    }
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect to another scheme, host or port fails the request, so the manifest comes only
    // from the service's own origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_requestTimeout.count()));
    // The coroutine may resume from inside one of the reply's signals, so the reply is deleted
    // later, not directly.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();

    // From here on only locals are used, because the checker may already be gone.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200 || reply->error() != QNetworkReply::NoError) {
        qCInfo(lcUpdates) << "The update manifest could not be fetched: status" << status.toInt() << reply->error();
        co_return std::nullopt;
    }
    try {
        const json::Object object(json::parse(reply->readAll()), {});
        co_return Manifest{object.required<QString>(u"version"), object.required<QString>(u"url"),
                           object.value<QString>(u"notes", QString())};
    } catch (const json::DecodeError &error) {
        qCInfo(lcUpdates).noquote() << "The update manifest is not valid:" << error.describe();
        co_return std::nullopt;
    }
}

UpdateChecker::Outcome UpdateChecker::take(const Manifest &manifest, bool respectDismissed)
{
    if (!isNewer(manifest.version, m_currentVersion))
        return Outcome::Nothing;
    // The match is by exact text: dismissing "1.4" does not hold back "1.4.0".
    if (respectDismissed && m_preferences.string(dismissedKey) == manifest.version)
        return Outcome::Nothing;
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (!UrlOpener::isWebAddress(url)) {
        // Only a web address is ever offered as a download: anything else would
        // hand the desktop a command or a local file.
        qCInfo(lcUpdates) << "The update manifest's download address is not an http or https address";
        return Outcome::Failed;
    }
    // This comes after the address test, so a rejected manifest leaves the dismissal in place.
    if (!respectDismissed)
        m_preferences.remove(dismissedKey);
    UpdateInfo info{manifest.version, url, manifest.notes};
    // Finding the same offer again stays silent, so periodic checks do not announce it repeatedly.
    if (m_available != info) {
        m_available = std::move(info);
        Q_EMIT availableChanged();
    }
    return Outcome::Found;
}

void UpdateChecker::setLastCheckFailed(bool failed)
{
    if (m_lastCheckFailed == failed)
        return;
    m_lastCheckFailed = failed;
    Q_EMIT lastCheckFailedChanged();
}

void UpdateChecker::startPeriodicChecks()
{
    m_periodic.stop();
    // The timer first fires after a full interval, so the first check is started by hand.
    check(true, false);
    m_periodic.start();
}

void UpdateChecker::dismiss()
{
    if (!m_available)
        return;
    // The version must be stored before the reset that discards it.
    m_preferences.setValue(dismissedKey, m_available->version);
    m_available.reset();
    Q_EMIT availableChanged();
}

bool UpdateChecker::openDownload()
{
    return m_available && m_opener.openWebAddress(m_available->url);
}

} // namespace quillet
