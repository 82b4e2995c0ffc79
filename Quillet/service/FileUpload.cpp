#include "service/FileUpload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace quillet {

namespace {

// Large pieces keep the per-call overhead out of the way on fast links.
constexpr long kUploadBuffer = 1024 * 1024;
constexpr qsizetype kMaxAnswer = 16 * 1024 * 1024;
constexpr int kMaxRedirects = 10;

// Set when the application is about to quit, so a running transfer stops
// instead of holding the exit until the whole file is out.
std::atomic<bool> g_quitting {false};

QThreadPool *uploadThreads()
{
    static QThreadPool *pool = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(4);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { g_quitting = true; });
        return threads;
    }();
    return pool;
}

struct Shared
{
    std::atomic<qint64> sent {0};
    std::atomic<qint64> total {0};
    std::atomic<bool> abandoned {false};
};

// The body on the wire: the head, the audio read where it lies, the tail.
// Shared by every hop of one request, so a redirect sends the same bytes.
struct Body
{
    QByteArray head;
    QByteArray tail;
    QString path;
    QFile file;
    qint64 fileSize = 0;
    struct stat opened
    {
    };
    qint64 pos = 0;
    bool fileChanged = false;

    bool open(const FileUpload::Request &request)
    {
        head = request.bodyHead;
        tail = request.bodyTail;
        path = request.bodyFile;
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || ::fstat(file.handle(), &opened) != 0
            || !S_ISREG(opened.st_mode))
            return false;
        fileSize = opened.st_size;
        return true;
    }
    [[nodiscard]] qint64 fileEnd() const { return head.size() + fileSize; }
    [[nodiscard]] qint64 total() const { return fileEnd() + tail.size(); }

    // The announced length holds only while the file is the one opened, at the
    // size it had then: one replaced, removed, grown or cut would send a body
    // that is not the recording.
    [[nodiscard]] bool fileUnchanged() const
    {
        struct stat now
        {
        };
        struct stat named
        {
        };
        return ::fstat(file.handle(), &now) == 0 && now.st_size == fileSize
            && ::stat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && named.st_size == fileSize;
    }

    bool seek(qint64 offset)
    {
        if (offset < 0 || offset > total() || !file.seek(qBound<qint64>(0, offset - head.size(), fileSize)))
            return false;
        pos = offset;
        return true;
    }

    // Fills as much of `out` as the body has left; -1 when the file let us down.
    qint64 read(char *out, qint64 room)
    {
        qint64 done = 0;
        while (done < room && pos < total()) {
            if (pos < head.size()) {
                const qint64 n = qMin(room - done, head.size() - pos);
                std::memcpy(out + done, head.constData() + pos, size_t(n));
                done += n;
                pos += n;
            } else if (pos < fileEnd()) {
                const qint64 got = file.read(out + done, qMin(room - done, fileEnd() - pos));
                if (got <= 0) {
                    fileChanged = true;
                    return -1;
                }
                done += got;
                pos += got;
            } else {
                if (pos == fileEnd() && !fileUnchanged()) {
                    fileChanged = true;
                    return -1;
                }
                const qint64 n = qMin(room - done, total() - pos);
                std::memcpy(out + done, tail.constData() + (pos - fileEnd()), size_t(n));
                done += n;
                pos += n;
            }
        }
        return done;
    }
};

// One request on the wire: the state libcurl's callbacks work on.
struct Attempt
{
    Shared *shared = nullptr;
    Body *body = nullptr;
    int timeoutMs = 0;
    int answerTimeoutMs = 0;
    QElapsedTimer quiet;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    QByteArray answer;
    bool answerTooLarge = false;
    bool finalHeadSeen = false;
    int headStatus = 0;

    // From the last byte of the body to the final head the service works on
    // what it got, which may take much longer than any pause of a transfer.
    [[nodiscard]] int limitMs() const
    {
        const bool awaitingAnswer = body && lastUp >= body->total() && !finalHeadSeen;
        return awaitingAnswer ? answerTimeoutMs : timeoutMs;
    }
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *a = static_cast<Attempt *>(user);
    const qint64 got = a->body->read(buffer, qint64(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

int seekBody(void *user, curl_off_t offset, int origin)
{
    auto *a = static_cast<Attempt *>(user);
    return origin == SEEK_SET && a->body->seek(qint64(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

size_t takeAnswer(char *data, size_t size, size_t count, void *user)
{
    auto *a = static_cast<Attempt *>(user);
    const size_t n = size * count;
    if (a->answer.size() + qsizetype(n) > kMaxAnswer) {
        a->answerTooLarge = true;
        return 0;
    }
    a->answer.append(data, qsizetype(n));
    return n;
}

size_t takeHeader(char *data, size_t size, size_t count, void *user)
{
    auto *a = static_cast<Attempt *>(user);
    const QByteArrayView line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> words = line.toByteArray().simplified().split(' ');
        a->headStatus = words.value(1).toInt();
    } else if ((line == "\r\n" || line == "\n") && a->headStatus >= 200) {
        a->finalHeadSeen = true;
    }
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *a = static_cast<Attempt *>(user);
    if (a->shared->abandoned || g_quitting)
        return 1;
    if (a->body)
        a->shared->sent = qMax<qint64>(a->shared->sent, up);
    if (up != a->lastUp || down != a->lastDown) {
        a->lastUp = up;
        a->lastDown = down;
        a->quiet.restart();
    } else if (a->quiet.elapsed() > a->limitMs()) {
        return 1;
    }
    return 0;
}

QByteArray curlProxy(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        scheme = "http://";
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = "socks5h://";
        break;
    default:
        return {}; // empty: no proxy, and libcurl must not pick one from the environment on its own
    }
    QUrl url;
    url.setHost(proxy.hostName());
    return scheme + url.host(QUrl::FullyEncoded).toUtf8() + ':' + QByteArray::number(proxy.port());
}

QByteArray caBundle(const QList<QSslCertificate> &extra)
{
    QByteArray pem;
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : system)
        pem += certificate.toPem();
    for (const QSslCertificate &certificate : extra)
        pem += certificate.toPem();
    return pem;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1StringView("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

struct Hop
{
    FileUpload::Result result;
    QUrl location;
};

Hop sendOnce(const FileUpload::Request &request, const QUrl &url, const QByteArray &method, Body *body,
    const QByteArray &caPem, Shared &shared)
{
    Hop hop;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        return hop;
    CURL *h = handle.get();

    Attempt attempt;
    attempt.shared = &shared;
    attempt.timeoutMs = request.inactivityTimeoutMs;
    attempt.answerTimeoutMs = qMax(request.answerTimeoutMs, request.inactivityTimeoutMs);
    const bool withBody = body != nullptr;
    if (withBody) {
        if (!body->seek(0))
            return hop;
        attempt.body = body;
        shared.total = body->total();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->total()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &attempt);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &seekBody);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &attempt);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (method != "GET")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    const QByteArray target = url.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.inactivityTimeoutMs));

    curl_slist *headers = nullptr;
    for (const auto &[name, value] : request.headers) {
        if (!withBody && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        headers = curl_slist_append(headers, QByteArray(name + ": " + value).constData());
    }
    // The body goes at once: waiting for a "100 Continue" costs a round trip,
    // or a whole second against a server that never sends one.
    headers = curl_slist_append(headers, "Expect:");
    // One request per connection: an answer without a length then ends where the connection does.
    headers = curl_slist_append(headers, "Connection: close");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &takeAnswer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &takeHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &attempt);

    // Qt has decided the route: libcurl must not weigh no_proxy again by its
    // own rules (a "*", another case, a parent domain), or uploads and every
    // other request would leave by different roads. An empty CURLOPT_PROXY
    // goes direct; an empty CURLOPT_NOPROXY exempts no host from the proxy.
    const QByteArray proxy = curlProxy(request.proxy);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // An https address through an HTTP proxy goes by a CONNECT tunnel, and the
    // proxy's "200 Connection established" would reach takeHeader() as if it
    // were the service's final head: before a byte of the body went out, every
    // wait for the answer would then have the inactivity limit, not the
    // answer's, and a head of the service's cut short would pass for an answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const QByteArray proxyUser = request.proxy.user().toUtf8();
    const QByteArray proxyPassword = request.proxy.password().toUtf8();
    if (!proxy.isEmpty() && !proxyUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
    curl_blob ca {};
    if (!caPem.isEmpty()) {
        ca.data = const_cast<char *>(caPem.constData());
        ca.len = size_t(caPem.size());
        ca.flags = CURL_BLOB_NOCOPY;
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    }

    attempt.quiet.start();
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (body && body->fileChanged)
        return hop;
    // A refusal that arrives before the body is out (413 for a file too large)
    // is the answer, even when the server then closes mid-upload.
    const bool earlyRefusal = code != CURLE_OK && !attempt.answerTooLarge && attempt.finalHeadSeen
        && attempt.headStatus >= 400 && status >= 400;
    if (code != CURLE_OK && !earlyRefusal)
        return hop;
    // libcurl ends a transfer without error when the connection closes inside
    // an interim head, inside a final head, or after a 101 it did not ask for:
    // none of these is an answer, and the service may not have the body.
    if (!attempt.finalHeadSeen || status < 200)
        return hop;
    hop.result.outcome = FileUpload::Outcome::Answered;
    hop.result.status = int(status);
    hop.result.body = std::move(attempt.answer);
    if (status >= 300 && status < 400) {
        const char *location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            hop.location = QUrl::fromEncoded(QByteArray(location), QUrl::StrictMode);
    }
    return hop;
}

FileUpload::Result perform(const FileUpload::Request &request, Shared &shared)
{
    const QByteArray caPem
        = request.extraCaCertificates.isEmpty() ? QByteArray() : caBundle(request.extraCaCertificates);
    Body body;
    if (!body.open(request))
        return {};
    QUrl url = request.url;
    QByteArray method = request.method;
    bool withBody = true;
    for (int redirects = 0;; ++redirects) {
        Hop hop = sendOnce(request, url, method, withBody ? &body : nullptr, caPem, shared);
        const int status = hop.result.status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (hop.result.outcome != FileUpload::Outcome::Answered || !redirect || redirects == kMaxRedirects
            || !hop.location.isValid() || !sameOrigin(url, hop.location))
            return std::move(hop.result);
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            withBody = false;
        }
        url = hop.location;
    }
}

} // namespace

QCoro::Task<FileUpload::Result> FileUpload::send(Request request, Progress progress)
{
    auto shared = std::make_shared<Shared>();
    // If this coroutine is dropped before the answer, the transfer stops.
    const std::shared_ptr<void> abandon(nullptr, [shared](void *) { shared->abandoned = true; });

    QFuture<Result> transfer = QtConcurrent::run(
        uploadThreads(), [request = std::move(request), shared] { return perform(request, *shared); });

    QTimer ticker;
    qint64 reported = -1;
    const auto report = [&] {
        const qint64 sent = shared->sent;
        if (progress && sent != reported && shared->total > 0) {
            reported = sent;
            progress(sent, shared->total);
        }
    };
    if (progress) {
        ticker.setInterval(kProgressIntervalMs);
        QObject::connect(&ticker, &QTimer::timeout, report);
        ticker.start();
    }
    co_await qCoro(transfer).waitForFinished();
    ticker.stop();
    Result result = transfer.result();
    if (result.outcome == Outcome::Answered)
        report();
    co_return result;
}

} // namespace quillet
