#include "service/HttpExchange.h"

#include "service/DownloadFile.h"
#include "service/HttpRoute.h"

#include <algorithm>

namespace quillet::http {

using std::chrono::milliseconds;

std::atomic<bool> quitting {false};

namespace {

// Large pieces keep the per-call overhead out of the way of a long upload on a fast link.
constexpr long kFileUploadBuffer = 1024 * 1024;

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Exchange *>(user);
    const qint64 got = e->body.read(buffer, qint64(size * count));
    if (got == OutgoingBody::notReady)
        return CURL_READFUNC_PAUSE; // until the file's thread has read more
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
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

// Whether a Content-Encoding or Transfer-Encoding names no coding but
// "chunked" and "identity": no coding is asked for, and of one that comes
// anyway libcurl cannot tell whether the stream reached its end (an answer cut
// inside its length would pass for whole), nor bound what it unpacks.
bool onlyPlainCodings(QByteArrayView value)
{
    const QList<QByteArray> codings = value.toByteArray().split(',');
    return std::all_of(codings.begin(), codings.end(), [](const QByteArray &coding) {
        const QByteArray name = coding.trimmed().toLower();
        return name.isEmpty() || name == "chunked" || name == "identity";
    });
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
        e->coded = false;
        e->lastField = Exchange::Field::Other;
        return n;
    }
    if (e->status < 200) // an interim head says nothing of the answer
        return n;
    const bool continued = line.startsWith(' ') || line.startsWith('\t');
    if (continued && !line.trimmed().isEmpty()) {
        // A folded line is more of the header above it: a coding named
        // there counts, and a length that goes on is no plain number.
        switch (e->lastField) {
        case Exchange::Field::Coding:
            e->coded = e->coded || !onlyPlainCodings(line);
            return n;
        case Exchange::Field::Length:
            e->unreadableLength = true;
            return 0;
        case Exchange::Field::Other:
            return n;
        }
    }
    if (line.trimmed().isEmpty()) {
        e->finalHead = true;
        // A success whose announced length is past the bound is refused unread.
        if (e->success() && e->coded && !e->request.answerUnread)
            return 0;
        if (e->success() && !e->request.into && !e->request.answerUnread && e->length
            && *e->length > e->request.maxAnswerBytes) {
            e->tooLarge = true;
            return 0;
        }
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon > 0 ? line.first(colon).trimmed() : QByteArrayView();
    e->lastField = Exchange::Field::Other;
    if (name.compare("content-encoding", Qt::CaseInsensitive) == 0
        || name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        e->lastField = Exchange::Field::Coding;
        e->coded = e->coded || !onlyPlainCodings(line.sliced(colon + 1));
        return n;
    }
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        e->lastField = Exchange::Field::Length;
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
        if (e->sink->failed()) {
            e->unwritten = true;
            return 0;
        }
        // While the file's thread has too much still to write, the answer waits.
        return e->sink->give(data, qsizetype(n)) ? n : CURL_WRITEFUNC_PAUSE;
    }
    // An answer in a coding is never unpacked: of a refusal only its status counts.
    if ((e->success() && e->request.answerUnread) || e->coded)
        return n;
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
    if (e->abandoned || quitting)
        return 1;
    e->sent = qMax<qint64>(e->sent, up);
    return 0;
}

bool carriesBody(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

} // namespace

Resume resumer(const std::shared_ptr<Exchange> &e)
{
    return [weak = std::weak_ptr<Exchange>(e)] {
        if (const std::shared_ptr<Exchange> exchange = weak.lock()) {
            exchange->resumeWanted = true;
            wakeEngine();
        }
    };
}

bool prepare(Exchange &e)
{
    const HttpTransfer::Request &request = e.request;
    e.easy = curl_easy_init();
    if (!e.easy || e.body.ready() != true)
        return false;
    if (request.into)
        e.sink = FileSink::start(request.into, resumer(e.shared_from_this()));
    CURL *h = e.easy;
    e.withBody = carriesBody(request.method);
    if (e.withBody) {
        e.total = e.body.total();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(e.body.total()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &e);
        if (e.body.hasFile()) {
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kFileUploadBuffer);
            // A file's connection is not kept after it either.
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        }
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    // A request that changes something goes on a new connection: libcurl
    // sends a request again by itself when a kept connection turns out to
    // have died before the answer, and the change would be made twice where
    // only its answer was lost.
    if (request.method != "GET" && request.method != "HEAD")
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

    curl_easy_setopt(h, CURLOPT_PRIVATE, &e);
    curl_easy_setopt(h, CURLOPT_URL, request.url.toEncoded().constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));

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

    applyRoute(h, request);

    const Clock::time_point now = Clock::now();
    e.lastMove = now;
    e.samples = {{now, 0}};
    if (!e.withBody || e.body.total() == 0) {
        e.phase = Exchange::Phase::Waiting;
        e.waitingSince = now;
    }
    return true;
}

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

Hop conclude(Exchange &e, CURLcode code)
{
    Hop hop;
    if (e.body.fileLetUsDown() || e.unreadableLength || !e.finalHead || e.status < 200)
        return hop;
    if (e.success()) {
        if (e.coded && !e.request.answerUnread)
            return hop;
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

} // namespace quillet::http
