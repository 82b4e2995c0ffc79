#include "service/HttpTransfer.h"

#include "service/HttpExchange.h"
#include "service/HttpRoute.h"

#include <QCoreApplication>
#include <QFuture>
#include <QTimer>

#include <QCoroFuture>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillet {

namespace {

using http::Clock;
using http::Exchange;
using http::Hop;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 10;
// The engine looks at every exchange's limits at least this often.
constexpr milliseconds kLongestNap {1000};
// With nothing to do it sleeps until woken.
constexpr milliseconds kIdleNap {60'000};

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
            // Those whose file was still opening are looked at again with the new.
            std::vector<std::shared_ptr<Exchange>> opening;
            opening.swap(m_opening);
            const Clock::time_point began = Clock::now();
            for (std::shared_ptr<Exchange> &exchange : opening)
                start(std::move(exchange), began);
            for (std::shared_ptr<Exchange> &exchange : fresh)
                start(std::move(exchange), began);
            if (stopping) {
                for (const std::shared_ptr<Exchange> &exchange : std::exchange(m_opening, {}))
                    fail(*exchange);
                while (!m_running.empty())
                    finish(m_running.begin()->first, CURLE_ABORTED_BY_CALLBACK);
                return;
            }
            for (const auto &[easy, exchange] : m_running) {
                if (exchange->resumeWanted.exchange(false))
                    curl_easy_pause(easy, CURLPAUSE_CONT);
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
            milliseconds nap = m_running.empty() && m_opening.empty() ? kIdleNap : kLongestNap;
            for (const std::shared_ptr<Exchange> &exchange : m_opening)
                nap = std::min(nap, std::max(milliseconds(1), exchange->request.timeout / 6));
            const Clock::time_point now = Clock::now();
            std::vector<CURL *> ended;
            for (const auto &[easy, exchange] : m_running) {
                if (exchange->abandoned || http::quitting) {
                    ended.push_back(easy);
                } else if (exchange->sink && exchange->sink->failed()) {
                    // Its file takes no more: the rest of the answer would go nowhere.
                    exchange->unwritten = true;
                    ended.push_back(easy);
                } else if (http::outOfTime(*exchange, now, nap)) {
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

    // Puts `exchange` on the wire once its body's file is open; until then
    // it waits apart, within its own limit of time, so a file that stalls on
    // opening holds up no other exchange.
    void start(std::shared_ptr<Exchange> exchange, Clock::time_point now)
    {
        if (exchange->abandoned || http::quitting) {
            fail(*exchange);
            return;
        }
        const std::optional<bool> ready = exchange->body.ready();
        if (!ready) {
            if (!exchange->openingSince)
                exchange->openingSince = now;
            if (now - *exchange->openingSince > exchange->request.timeout)
                fail(*exchange);
            else
                m_opening.push_back(std::move(exchange));
            return;
        }
        if (!*ready || !http::prepare(*exchange) || curl_multi_add_handle(m_multi, exchange->easy) != CURLM_OK) {
            fail(*exchange);
            return;
        }
        CURL *easy = exchange->easy;
        m_running.emplace(easy, std::move(exchange));
    }

    static void fail(Exchange &exchange)
    {
        exchange.body.stop();
        if (exchange.sink)
            exchange.sink->stop();
        deliver(exchange, Hop {});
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
        exchange->body.stop();
        Hop hop = http::conclude(*exchange, code);
        curl_easy_cleanup(easy);
        exchange->easy = nullptr;
        if (const std::shared_ptr<http::FileSink> sink = std::move(exchange->sink)) {
            // A success is one once its file holds all of it; the file's
            // thread says so, while this one goes on with the others.
            if (hop.result.outcome == HttpTransfer::Outcome::Answered && exchange->success()) {
                sink->close([exchange, hop = std::move(hop)](
                                bool written) mutable { deliver(*exchange, written ? std::move(hop) : Hop {}); });
                return;
            }
            sink->stop();
        }
        deliver(*exchange, std::move(hop));
    }

    static void deliver(Exchange &exchange, Hop hop)
    {
        exchange.promise.addResult(std::move(hop));
        exchange.promise.finish();
    }

    CURLM *m_multi;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Exchange>> m_incoming;
    bool m_stopping = false;
    // Those whose body's file is still opening: the engine's thread's alone.
    std::vector<std::shared_ptr<Exchange>> m_opening;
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
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { http::quitting = true; });
    }
    return *g_engine;
}

} // namespace

void http::wakeEngine()
{
    const std::lock_guard lock(g_engineMutex);
    if (g_engine)
        g_engine->wake();
}

namespace {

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
    // A file in the body is opened and read on a thread of its own, started
    // before the engine is given the exchange: from then on the engine alone
    // reads the body, and it waits for the file to open.
    exchange->body.start(request, http::resumer(exchange));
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
            || !hop.location.isValid() || !http::sameOrigin(request.url, hop.location))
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

} // namespace quillet
