/*
 * Keeps at most one update offer, obtained by comparing the version in a small JSON manifest from
 * the service with the running version. A check goes through fetchManifest(), which ends in a
 * parsed manifest or nothing, and then take(), which decides whether to offer it. The result is
 * published through a single changed() signal once the state is settled. Checks are coroutines on
 * the object's thread and may overlap or outlast it, so they test that it is still alive after
 * waiting. The dismissed version lives in Preferences and so survives a restart.
 */
#include "app/ManifestUpdateChecker.h"

#include "BuildConfig.h"
#include "core/Preferences.h"
#include "platform/UrlOpener.h"
#include "core/WebLinks.h"

#include <quilletkit/BoundedReply.h>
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

// The timer is only set up here; nothing is fetched until startPeriodicChecks() or check() is
// called. A network manager made here is a child of the checker and is destroyed with it.
ManifestUpdateChecker::ManifestUpdateChecker(Preferences &preferences, QNetworkAccessManager *network, QObject *parent)
    : UpdateChecker(parent)
    , m_preferences(preferences)
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_serviceBase(build::serviceURL())
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setCurrentVersion(build::appVersion());
    m_periodic.setInterval(4h);
    connect(&m_periodic, &QTimer::timeout, this, [this] { check(true, false); });
}

ManifestUpdateChecker::~ManifestUpdateChecker()
{
    // Aborting finishes each reply at once, and its check returns without
    // touching this object again.
    m_closing = true;
    // Iterates over a copy because each aborted reply resumes its fetchManifest(), which removes
    // that reply from m_inFlight while this loop is still running.
    const auto inFlight = m_inFlight;
    for (const QPointer<QNetworkReply> &reply : inFlight) {
        if (reply)
            reply->abort();
    }
}

void ManifestUpdateChecker::setCurrentVersion(const QString &version)
{
    // With "0.0.0" as the running version, a manifest version such as "0.0.1" counts as newer.
    m_currentVersion = version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

std::optional<QUrl> ManifestUpdateChecker::manifestURL(const QUrl &serviceBase)
{
    return makeWebLink(QStringLiteral("/mac-latest.json"), serviceBase);
}

namespace {

// A whole decimal number with an optional sign; anything else, or a number
// that does not fit, counts as 0.
qint64 versionPart(QStringView part)
{
    // The sign is set aside so that only digits remain to be checked: "+7" gives 7, "-3" gives -3,
    // and a lone "+" gives 0.
    QStringView digits = part;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return 0;
    for (const QChar c : digits) {
        // One foreign character voids the whole part: "3b" counts as 0, not as 3.
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    // A minus stays in the parsed text, so the lowest 64-bit value still fits; a number out of
    // range clears `ok`.
    const qint64 value = part.startsWith(u'+') ? digits.toLongLong(&ok, 10) : part.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> versionParts(QStringView version)
{
    QList<qint64> parts;
    // Empty parts are dropped, so "1..2" reads as 1 and 2, and an empty version has no parts at
    // all.
    for (const QStringView part : version.split(u'.', Qt::SkipEmptyParts))
        parts.append(versionPart(part));
    return parts;
}

} // namespace

bool ManifestUpdateChecker::isNewer(QStringView candidate, QStringView current)
{
    const QList<qint64> a = versionParts(candidate);
    const QList<qint64> b = versionParts(current);
    // Parts compare as numbers from the left, and the shorter version is padded with zeros. "1.10"
    // is newer than "1.9" because 10 > 9, while "1.2" and "1.2.0" are equal, so neither is newer.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a.at(i) : 0;
        const qint64 y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QCoro::Task<void> ManifestUpdateChecker::check(bool respectDismissed, bool reportFailure)
{
    QPointer<ManifestUpdateChecker> self(this);
    // A count rather than a flag, because a timer check and a user's check can overlap;
    // isChecking() stays true until the last one ends.
    ++m_running;
    Q_EMIT changed();

    const std::optional<Manifest> manifest = co_await fetchManifest();
    // `self` is tested first, since m_closing can be read only while the object exists. During the
    // destructor `self` is still set, which is why the flag is needed as well.
    if (!self || m_closing)
        co_return;

    const Outcome outcome = manifest ? take(*manifest, respectDismissed) : Outcome::Failed;
    // A failed automatic check clears the flag: only a check the user asked
    // for has a failure to report.
    m_lastCheckFailed = outcome == Outcome::Failed && reportFailure;
    // The count, the failure flag and the time are all updated before changed(), so listeners read
    // one consistent state. Failed checks are timed too.
    --m_running;
    m_lastCheckedAt = m_clock();
    Q_EMIT changed();
}

QCoro::Task<std::optional<ManifestUpdateChecker::Manifest>> ManifestUpdateChecker::fetchManifest()
{
    const std::optional<QUrl> url = manifestURL(m_serviceBase);
    if (!url || !m_network) {
        qCInfo(lcUpdates) << "No manifest address to check";
        co_return std::nullopt;
    }
    QNetworkRequest request(*url);
    // Bypasses the HTTP cache, which could otherwise answer with an older manifest.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_requestTimeout.count()));
    // Released with deleteLater() because the coroutine may resume from inside one of the reply's
    // own signals, where a direct delete would be unsafe.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->get(request), [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    // A manifest is a few lines: a longer answer is refused as it arrives, and
    // one that trickles is given up on at the time-out, not only after a silence.
    const auto received = quilletkit::readBounded(raw, maxManifestBytes, 0);
    // With the reply as its context, the timer does nothing once the reply has been destroyed.
    QTimer::singleShot(m_requestTimeout, raw, [raw] { raw->abort(); });
    m_inFlight.append(raw);
    co_await raw;
    m_inFlight.removeAll(raw);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the status and error, so an oversized answer is logged as such and not as a
    // failed fetch.
    if (received->tooLarge) {
        qCInfo(lcUpdates) << "The update manifest is larger than any manifest";
        co_return std::nullopt;
    }
    if (!status.isValid() || status.toInt() != 200 || reply->error() != QNetworkReply::NoError) {
        qCInfo(lcUpdates) << "The update manifest could not be fetched: status" << status.toInt() << reply->error();
        co_return std::nullopt;
    }
    // Collects what is still buffered, with a cap one byte over the limit: 65536 bytes are
    // accepted, and a 65537th shows that the body is too long.
    quilletkit::appendAvailable(raw, received->body, maxManifestBytes + 1);
    if (received->body.size() > maxManifestBytes || raw->bytesAvailable() > 0) {
        qCInfo(lcUpdates) << "The update manifest is larger than any manifest";
        co_return std::nullopt;
    }
    try {
        const json::Object object(json::parse(received->body), {});
        co_return Manifest {object.required<QString>(u"version"), object.required<QString>(u"url"),
            object.value<QString>(u"notes", QString())};
    } catch (const json::DecodeError &error) {
        qCInfo(lcUpdates).noquote() << "The update manifest is not valid:" << error.describe();
        co_return std::nullopt;
    }
}

ManifestUpdateChecker::Outcome ManifestUpdateChecker::take(const Manifest &manifest, bool respectDismissed)
{
    // The version is judged before the address, so a manifest with nothing newer is not a failure
    // even if its address is unusable.
    if (!isNewer(manifest.version, m_currentVersion))
        return Outcome::Nothing;
    // Matches the exact text: dismissing "2.1" does not hide "2.2".
    if (respectDismissed && m_preferences.string(dismissedKey) == manifest.version)
        return Outcome::Nothing;
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (!UrlOpener::isOpenable(url)) {
        // Only a web address is ever offered as a download: anything else would
        // hand the desktop a command or a local file.
        qCInfo(lcUpdates) << "The update manifest's download address is not an http or https address";
        return Outcome::Failed;
    }
    // A user's check that finds a version lifts the dismissal, so automatic checks may offer it
    // again.
    if (!respectDismissed)
        m_preferences.remove(dismissedKey);
    m_offer = UpdateInfo {manifest.version, url, manifest.notes};
    return Outcome::Found;
}

void ManifestUpdateChecker::startPeriodicChecks()
{
    m_periodic.stop();
    // The task starts running at once and goes on although it is not awaited. The first timer
    // check follows a full interval later.
    check(true, false);
    m_periodic.start();
}

void ManifestUpdateChecker::dismiss()
{
    if (!m_offer)
        return;
    // Stores the version before the reset below destroys the offer it is read from.
    m_preferences.setValue(dismissedKey, m_offer->version);
    m_offer.reset();
    Q_EMIT changed();
}

} // namespace quillet
