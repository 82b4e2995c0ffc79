#pragma once

#include "service/HttpBody.h"
#include "service/HttpTransfer.h"

#include <QPromise>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>

namespace quillet::http {

using Clock = std::chrono::steady_clock;

// Set when the application is about to quit, so a running exchange stops
// instead of holding the exit until the whole file is out.
extern std::atomic<bool> quitting;

// What one hop of a request ended with, and where a redirect points.
struct Hop
{
    HttpTransfer::Result result;
    QUrl location;
};

// One hop on the wire. The caller's thread makes it and awaits its promise;
// everything else is the engine's thread's alone.
struct Exchange : std::enable_shared_from_this<Exchange>
{
    explicit Exchange(HttpTransfer::Request asked)
        : request(std::move(asked))
    { }

    const HttpTransfer::Request request;
    QPromise<Hop> promise;
    std::atomic<bool> abandoned {false};
    std::atomic<qint64> sent {0};
    std::atomic<qint64> total {0};
    // Set from a file's thread when a paused exchange can go on.
    std::atomic<bool> resumeWanted {false};
    // Where a download's body is written, off the engine's thread.
    std::shared_ptr<FileSink> sink;
    // Since when the engine has waited for the body's file to open.
    std::optional<Clock::time_point> openingSince;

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
    bool coded = false; // in a coding other than chunked or identity
    // The field the last header line named, which a continuation line (one
    // that begins with a space or a tab) goes on with.
    enum class Field { Other, Coding, Length } lastField = Field::Other;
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

// Wakes the engine, if there is one, from any thread.
void wakeEngine();
// What a file's thread calls when `e`, paused, can go on.
Resume resumer(const std::shared_ptr<Exchange> &e);

// Sets `e` up on a new easy handle; false when it cannot even start.
bool prepare(Exchange &e);
// Whether `e` has broken a limit of time by `now`; `nap` is shortened to
// when it must be looked at again.
bool outOfTime(Exchange &e, Clock::time_point now, std::chrono::milliseconds &nap);
// What a finished hop comes to. The final status decides: a refusal is the
// answer even when the connection broke after its head; a success counts
// only when all of it arrived.
Hop conclude(Exchange &e, CURLcode code);

} // namespace quillet::http
