#include "service/HttpTransfer.h"

#include "service/DownloadFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QPromise>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroFuture>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 10;
// Large pieces keep the per-call overhead out of the way of a long upload on a fast link.
constexpr long kFileUploadBuffer = 1024 * 1024;
// The engine looks at every exchange's limits at least this often.
constexpr milliseconds kLongestNap {1000};
// With nothing to do it sleeps until woken.
constexpr milliseconds kIdleNap {60'000};

// Set when the application is about to quit, so a running exchange stops
// instead of holding the exit until the whole file is out.
std::atomic<bool> g_quitting {false};

// The body on the wire: the piece before the file, the file read where it
// lies, the piece after it. Every hop of a request opens it anew.
class OutgoingBody
{
public:
    bool open(const HttpTransfer::Request &request)
    {
        m_head = request.body;
        m_tail = request.bodyTail;
        m_path = request.bodyFile;
        if (m_path.isEmpty())
            return true;
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || ::fstat(m_file.handle(), &m_opened) != 0
            || !S_ISREG(m_opened.st_mode))
            return false;
        m_fileSize = m_opened.st_size;
        return true;
    }

    [[nodiscard]] qint64 total() const { return fileEnd() + m_tail.size(); }
    [[nodiscard]] bool fileLetUsDown() const { return m_fileLetUsDown; }
    [[nodiscard]] bool hasFile() const { return !m_path.isEmpty(); }

    bool seek(qint64 offset)
    {
        if (offset < 0 || offset > total())
            return false;
        if (hasFile() && !m_file.seek(qBound<qint64>(0, offset - m_head.size(), m_fileSize)))
            return false;
        m_pos = offset;
        return true;
    }

    // Fills as much of `out` as the body has left; -1 when the file let us down.
    qint64 read(char *out, qint64 room)
    {
        qint64 done = 0;
        while (done < room && m_pos < total()) {
            if (m_pos < m_head.size()) {
                const qint64 n = qMin(room - done, m_head.size() - m_pos);
                std::memcpy(out + done, m_head.constData() + m_pos, size_t(n));
                done += n;
                m_pos += n;
            } else if (m_pos < fileEnd()) {
                const qint64 got = m_file.read(out + done, qMin(room - done, fileEnd() - m_pos));
                if (got <= 0) {
                    m_fileLetUsDown = true;
                    return -1;
                }
                done += got;
                m_pos += got;
            } else {
                if (m_pos == fileEnd() && hasFile() && !fileUnchanged()) {
                    m_fileLetUsDown = true;
                    return -1;
                }
                const qint64 n = qMin(room - done, total() - m_pos);
                std::memcpy(out + done, m_tail.constData() + (m_pos - fileEnd()), size_t(n));
                done += n;
                m_pos += n;
            }
        }
        return done;
    }

private:
    [[nodiscard]] qint64 fileEnd() const { return m_head.size() + m_fileSize; }

    // The announced length holds only while the file is the one opened, at
    // the size it had then: one replaced, removed, grown or cut would send a
    // body that is not the one announced.
    [[nodiscard]] bool fileUnchanged() const
    {
        struct stat now
        {
        };
        struct stat named
        {
        };
        return ::fstat(m_file.handle(), &now) == 0 && now.st_size == m_fileSize
            && ::stat(QFile::encodeName(m_path).constData(), &named) == 0 && named.st_dev == m_opened.st_dev
            && named.st_ino == m_opened.st_ino && named.st_size == m_fileSize;
    }

    QByteArray m_head;
    QByteArray m_tail;
    QString m_path;
    QFile m_file;
    qint64 m_fileSize = 0;
    struct stat m_opened
    {
    };
    qint64 m_pos = 0;
    bool m_fileLetUsDown = false;
};

// What one hop of a request ended with, and where a redirect points.
struct Hop
{
    HttpTransfer::Result result;
    QUrl location;
};

// One hop on the wire. The caller's thread makes it and awaits its promise;
// everything else is the engine's thread's alone.
struct Exchange
{
    explicit Exchange(HttpTransfer::Request asked)
        : request(std::move(asked))
    { }

    const HttpTransfer::Request request;
    QPromise<Hop> promise;
    std::atomic<bool> abandoned {false};
    std::atomic<qint64> sent {0};
    std::atomic<qint64> total {0};

    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    OutgoingBody body;
    bool withBody = false;
    QByteArray answer;

    // The head being read; a new status line starts another (after an interim one).
    int status = 0;
    bool finalHead = false;
    std::optional<qint64> length;
    bool unreadableLength = false;
    bool tooLarge = false;
    bool unwritten = false;
    qint64 headerBytes = 0;

    // Pace: the body going out, waiting for the final head, the answer coming in.
    enum class Phase { Sending, Waiting, Receiving } phase = Phase::Sending;
    qint64 moved = 0;
    Clock::time_point lastMove;
    Clock::time_point waitingSince;
    std::deque<std::pair<Clock::time_point, qint64>> samples;
    bool outOfTime = false;

    ~Exchange()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }

    [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Exchange *>(user);
    const qint64 got = e->body.read(buffer, qint64(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

int seekBody(void *user, curl_off_t offset, int origin)
{
    auto *e = static_cast<Exchange *>(user);
    return origin == SEEK_SET && e->body.seek(qint64(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// An announced length is one plain decimal number; anything else (0x50, +5,
// "2x0", "3 0", a list, past 2^63) would leave where the body ends to a
// reading of the stack's, and a body cut short or run on could pass for whole.
bool readLength(QByteArrayView value, qint64 &length)
{
    const QByteArray text = value.trimmed().toByteArray();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool read = false;
    length = text.toLongLong(&read);
    return read;
}

size_t takeHeader(char *data, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Exchange *>(user);
    const size_t n = size * count;
    const QByteArrayView line(data, qsizetype(n));
    e->headerBytes += qint64(n);
    if (line.startsWith("HTTP/")) {
        e->status = QByteArray(line.toByteArray().simplified()).split(' ').value(1).toInt();
        e->finalHead = false;
        e->length.reset();
        return n;
    }
    if (e->status < 200) // an interim head says nothing of the answer
        return n;
    if (line.trimmed().isEmpty()) {
        e->finalHead = true;
        // A success whose announced length is past the bound is refused unread.
        if (e->success() && !e->request.into && e->length && *e->length > e->request.maxAnswerBytes) {
            e->tooLarge = true;
            return 0;
        }
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.first(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
        qint64 length = 0;
        if (!readLength(line.sliced(colon + 1), length) || (e->length && *e->length != length)) {
            e->unreadableLength = true;
            return 0;
        }
        e->length = length;
    }
    return n;
}

size_t takeBody(char *data, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Exchange *>(user);
    const size_t n = size * count;
    if (!e->finalHead)
        return n;
    if (e->success() && e->request.into) {
        if (e->request.into->append(data, qsizetype(n))) {
            e->unwritten = true;
            return 0;
        }
        return n;
    }
    const qint64 limit = e->success() ? e->request.maxAnswerBytes : e->request.maxErrorBodyBytes;
    const qint64 room = limit - e->answer.size();
    e->answer.append(data, qsizetype(qMin<qint64>(room, qint64(n))));
    if (qint64(n) > room) {
        // A success past its bound is refused; of a failed answer the start is enough.
        e->tooLarge = e->success();
        return 0;
    }
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t up)
{
    auto *e = static_cast<Exchange *>(user);
    if (e->abandoned || g_quitting)
        return 1;
    e->sent = qMax<qint64>(e->sent, up);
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

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1StringView("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool carriesBody(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

// Sets `e` up on a new easy handle; false when it cannot even start.
bool prepare(Exchange &e)
{
    const HttpTransfer::Request &request = e.request;
    e.easy = curl_easy_init();
    if (!e.easy || !e.body.open(request))
        return false;
    CURL *h = e.easy;
    e.withBody = carriesBody(request.method);
    if (e.withBody) {
        e.total = e.body.total();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(e.body.total()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &e);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &seekBody);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &e);
        if (e.body.hasFile()) {
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kFileUploadBuffer);
            // A file goes on a connection of its own: libcurl sends a request
            // again by itself when a kept connection turns out to have died,
            // and the audio would go twice where only the answer was lost.
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        }
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    curl_easy_setopt(h, CURLOPT_PRIVATE, &e);
    curl_easy_setopt(h, CURLOPT_URL, request.url.toEncoded().constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // every coding this libcurl can undo

    for (const auto &[name, value] : request.headers)
        e.headers = curl_slist_append(e.headers, QByteArray(name + ": " + value).constData());
    // A body the caller gave no type keeps none (libcurl would name a form).
    if (e.withBody && !request.hasHeader("Content-Type"))
        e.headers = curl_slist_append(e.headers, "Content-Type:");
    // The body goes at once: waiting for a "100 Continue" costs a round trip,
    // or a whole second against a server that never sends one.
    e.headers = curl_slist_append(e.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &takeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &e);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &takeHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &e);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &e);

    // The caller has decided the route: libcurl must not weigh no_proxy again
    // by its own rules (a "*", another case, a parent domain). An empty
    // CURLOPT_PROXY goes direct; an empty CURLOPT_NOPROXY exempts no host.
    const QByteArray proxy = curlProxy(request.proxy);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // The proxy's answer to a CONNECT tunnel is no head of the service's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!proxy.isEmpty() && !request.proxy.user().isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.user().toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password().toUtf8().constData());
    }
    if (!request.extraAuthorities.isEmpty()) {
        curl_blob authorities {};
        authorities.data = const_cast<char *>(request.extraAuthorities.constData());
        authorities.len = size_t(request.extraAuthorities.size());
        authorities.flags = CURL_BLOB_COPY;
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &authorities);
    }

    const Clock::time_point now = Clock::now();
    e.lastMove = now;
    e.samples = {{now, 0}};
    if (!e.withBody || e.body.total() == 0) {
        e.phase = Exchange::Phase::Waiting;
        e.waitingSince = now;
    }
    return true;
}

// Whether `e` has broken a limit of time by `now`; `nap` is shortened to
// when it must be looked at again.
bool outOfTime(Exchange &e, Clock::time_point now, milliseconds &nap)
{
    const milliseconds timeout = e.request.timeout;
    const milliseconds step = std::max(milliseconds(1), timeout / 6);
    nap = std::min(nap, step);
    curl_off_t up = 0;
    curl_off_t down = 0;
    curl_easy_getinfo(e.easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(e.easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    const qint64 moved = qint64(up) + qint64(down) + e.headerBytes;
    if (moved != e.moved) {
        e.moved = moved;
        e.lastMove = now;
    }
    if (e.finalHead && e.phase != Exchange::Phase::Receiving) {
        // The answer's pace is measured from its head on.
        e.phase = Exchange::Phase::Receiving;
        e.samples = {{now, moved}};
    } else if (e.phase == Exchange::Phase::Sending && qint64(up) >= e.body.total()) {
        e.phase = Exchange::Phase::Waiting;
        e.waitingSince = now;
    }
    if (e.phase == Exchange::Phase::Waiting)
        return now - e.waitingSince > std::max(e.request.answerWait, timeout);
    if (now - e.lastMove > timeout)
        return true;
    if (now - e.samples.back().first >= step)
        e.samples.emplace_back(now, moved);
    while (e.samples.size() >= 2 && now - e.samples[1].first >= timeout)
        e.samples.pop_front();
    return now - e.samples.front().first >= timeout
        && moved - e.samples.front().second < HttpTransfer::leastBytesPerTimeout;
}

// What a finished hop comes to. The final status decides: a refusal is the
// answer even when the connection broke after its head; a success counts
// only when all of it arrived.
Hop conclude(Exchange &e, CURLcode code)
{
    Hop hop;
    if (e.body.fileLetUsDown() || e.unreadableLength || !e.finalHead || e.status < 200)
        return hop;
    if (e.success()) {
        if (e.tooLarge)
            hop.result.outcome = HttpTransfer::Outcome::TooLarge;
        if (code != CURLE_OK || e.outOfTime || e.unwritten || e.tooLarge)
            return hop;
    }
    hop.result.outcome = HttpTransfer::Outcome::Answered;
    hop.result.status = e.status;
    hop.result.body = std::move(e.answer);
    if (e.status >= 300 && e.status < 400) {
        const char *location = nullptr;
        if (curl_easy_getinfo(e.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            hop.location = QUrl::fromEncoded(QByteArray(location), QUrl::StrictMode);
    }
    return hop;
}

// The thread that runs libcurl for every exchange of the process: one multi
// handle, so connections are kept and HTTP/2 ones shared.
class Engine
{
public:
    Engine()
        : m_multi(curl_multi_init())
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Engine()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        curl_multi_cleanup(m_multi);
    }

    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void add(std::shared_ptr<Exchange> exchange)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(exchange));
        }
        wake();
    }

    void wake() { curl_multi_wakeup(m_multi); }

private:
    void run()
    {
        for (;;) {
            std::vector<std::shared_ptr<Exchange>> fresh;
            bool stopping = false;
            {
                const std::lock_guard lock(m_mutex);
                fresh.swap(m_incoming);
                stopping = m_stopping;
            }
            for (std::shared_ptr<Exchange> &exchange : fresh)
                start(std::move(exchange));
            if (stopping) {
                while (!m_running.empty())
                    finish(m_running.begin()->first, CURLE_ABORTED_BY_CALLBACK);
                return;
            }
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    CURL *easy = message->easy_handle;
                    const CURLcode code = message->data.result;
                    finish(easy, code);
                }
            }
            milliseconds nap = m_running.empty() ? kIdleNap : kLongestNap;
            const Clock::time_point now = Clock::now();
            std::vector<CURL *> ended;
            for (const auto &[easy, exchange] : m_running) {
                if (exchange->abandoned || g_quitting) {
                    ended.push_back(easy);
                } else if (outOfTime(*exchange, now, nap)) {
                    exchange->outOfTime = true;
                    ended.push_back(easy);
                }
            }
            for (CURL *easy : ended)
                finish(easy, CURLE_OPERATION_TIMEDOUT);
            long curlNap = -1;
            curl_multi_timeout(m_multi, &curlNap);
            if (curlNap >= 0)
                nap = std::min(nap, milliseconds(curlNap));
            curl_multi_poll(m_multi, nullptr, 0, int(nap.count()), nullptr);
        }
    }

    void start(std::shared_ptr<Exchange> exchange)
    {
        if (exchange->abandoned || !prepare(*exchange) || curl_multi_add_handle(m_multi, exchange->easy) != CURLM_OK) {
            exchange->promise.addResult(Hop {});
            exchange->promise.finish();
            return;
        }
        CURL *easy = exchange->easy;
        m_running.emplace(easy, std::move(exchange));
    }

    void finish(CURL *easy, CURLcode code)
    {
        const auto found = m_running.find(easy);
        if (found == m_running.end())
            return;
        const std::shared_ptr<Exchange> exchange = std::move(found->second);
        m_running.erase(found);
        curl_multi_remove_handle(m_multi, easy);
        curl_off_t up = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        exchange->sent = qint64(up);
        exchange->promise.addResult(conclude(*exchange, code));
        curl_easy_cleanup(easy);
        exchange->easy = nullptr;
        exchange->promise.finish();
    }

    CURLM *m_multi;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Exchange>> m_incoming;
    bool m_stopping = false;
    std::map<CURL *, std::shared_ptr<Exchange>> m_running; // the engine's thread's alone
    std::thread m_thread;
};

std::mutex g_engineMutex;
std::unique_ptr<Engine> g_engine;

void stopEngine()
{
    std::unique_ptr<Engine> engine;
    {
        const std::lock_guard lock(g_engineMutex);
        engine = std::move(g_engine);
    }
}

Engine &engine()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::lock_guard lock(g_engineMutex);
    if (!g_engine) {
        g_engine = std::make_unique<Engine>();
        // Stopped with the application, while it is still there for the
        // exchanges' last words.
        qAddPostRoutine(stopEngine);
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_quitting = true; });
    }
    return *g_engine;
}

std::atomic<quint64> g_exchangesBegun {0};
std::atomic<quint64> g_exchangesEnded {0};

QCoro::Task<Hop> sendOnce(const HttpTransfer::Request &request, const HttpTransfer::Progress &progress)
{
    ++g_exchangesBegun;
    auto exchange = std::make_shared<Exchange>(request);
    QFuture<Hop> answered = exchange->promise.future();
    exchange->promise.start();
    // If this coroutine is dropped before the answer, the exchange stops.
    const std::shared_ptr<void> abandon(nullptr, [exchange, answered](void *) {
        if (!answered.isFinished() && !exchange->abandoned.exchange(true)) {
            const std::lock_guard lock(g_engineMutex);
            if (g_engine)
                g_engine->wake();
        }
    });
    engine().add(exchange);

    QTimer ticker;
    qint64 reported = -1;
    const auto report = [&] {
        const qint64 sent = exchange->sent;
        if (progress && sent != reported && exchange->total > 0) {
            reported = sent;
            progress(sent, exchange->total);
        }
    };
    if (progress) {
        ticker.setInterval(HttpTransfer::progressIntervalMs);
        QObject::connect(&ticker, &QTimer::timeout, report);
        ticker.start();
    }
    co_await qCoro(answered).waitForFinished();
    ticker.stop();
    // Copied, not taken: taking the result resets the future's state, and
    // the promise would then finish it a second time as it is destroyed,
    // waking this coroutine again after it has ended.
    Hop hop = answered.resultCount() > 0 ? answered.result() : Hop {};
    if (hop.result.outcome == HttpTransfer::Outcome::Answered)
        report();
    ++g_exchangesEnded;
    co_return hop;
}

} // namespace

quint64 HttpTransfer::exchangesEnded()
{
    return g_exchangesEnded;
}

quint64 HttpTransfer::exchangesBegun()
{
    return g_exchangesBegun;
}

QByteArray HttpTransfer::Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpTransfer::Request::hasHeader(QByteArrayView name) const
{
    return std::any_of(headers.begin(), headers.end(),
        [name](const auto &header) { return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0; });
}

void HttpTransfer::Request::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpTransfer::Request::removeHeader(QByteArrayView name)
{
    headers.removeIf(
        [name](const auto &header) { return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0; });
}

QCoro::Task<HttpTransfer::Result> HttpTransfer::send(Request request, Progress progress)
{
    for (int redirects = 0;; ++redirects) {
        Hop hop = co_await sendOnce(request, progress);
        const int status = hop.result.status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (hop.result.outcome != Outcome::Answered || !redirect || redirects == kMaxRedirects
            || !hop.location.isValid() || !sameOrigin(request.url, hop.location))
            co_return std::move(hop.result);
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.bodyFile.clear();
            request.bodyTail.clear();
            request.removeHeader("Content-Type");
        }
        request.url = hop.location;
    }
}

QNetworkProxy HttpTransfer::proxyFor(QNetworkAccessManager *session, const QUrl &url)
{
    if (session && session->proxy().type() != QNetworkProxy::DefaultProxy)
        return session->proxy();
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies = session && session->proxyFactory() ? session->proxyFactory()->queryProxy(query)
                                                                      : QNetworkProxyFactory::proxyForQuery(query);
    for (const QNetworkProxy &proxy : std::as_const(proxies)) {
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QByteArray HttpTransfer::caBundle(const QList<QSslCertificate> &extra)
{
    if (extra.isEmpty())
        return {};
    QByteArray pem;
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : system)
        pem += certificate.toPem();
    for (const QSslCertificate &certificate : extra)
        pem += certificate.toPem();
    return pem;
}

} // namespace quillet
