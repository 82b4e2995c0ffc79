/*
 * Plays the server side of the client's API from memory: sign-in, recordings, folders, question
 * threads, direct messages, workspaces and settings are kept as JSON objects and served through
 * handlers registered on a FakeService. Construction loads kept tokens, then seeds the data, then
 * installs the routes. Requests pass a bearer token check, except for sign-in and the pages at the
 * host's root, and then read or change the shared lists and hashes. Processing has no timer: the
 * time of the process request is stored, and later requests work out the status from the time that
 * has passed. Live recordings arrive by a scripted socket, which hands its length and sentences
 * over when the client is done.
 */
#include "DemoService.h"

#include "FakeLiveSocket.h"
#include "FakeService.h"
#include "LongMeeting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillet::test {

namespace {

// Converting to UTC first gives timestamps one common form, with milliseconds and a trailing Z,
// whatever zone the clock reports in.
QString iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// The first eight characters of a UUID are hex digits, so an id looks like "rec-1a2b3c4d". Nothing
// checks it against ids already in use; it relies on the 32 bits being random enough for a demo.
QString newId(const char *prefix)
{
    return QString::fromLatin1(prefix) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// A short 440 Hz tone as a WAV file: every demo recording plays it.
QByteArray makeToneWav(int seconds)
{
    // 16 kHz, mono, 16-bit. The 20 seconds asked for by the constructor make 320000 samples, so
    // 640000 bytes of sound after the 44-byte header.
    const int rate = 16000;
    const int samples = rate * seconds;
    // Uninitialized is fine only because the writes below cover the whole buffer: bytes 0 to 43 by
    // the header fields, the rest by the sample loop. A header field left out would leave random
    // bytes in the file.
    QByteArray data(44 + samples * 2, Qt::Uninitialized);
    char *p = data.data();
    // WAV fields are little-endian, so both helpers convert explicitly instead of copying the
    // host's byte order.
    auto put32 = [&](int offset, quint32 v) { qToLittleEndian(v, p + offset); };
    auto put16 = [&](int offset, quint16 v) { qToLittleEndian(v, p + offset); };
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the sound data.
    put32(4, quint32(36 + samples * 2));
    memcpy(p + 8, "WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM (1), one channel, the sample rate, bytes per second,
    // bytes per sample frame (2) and bits per sample (16). Bytes per second and per frame follow
    // from the others and must change with them.
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(p + 36, "data", 4);
    put32(40, quint32(samples * 2));
    // The product is computed in double, so dividing by the integer rate loses nothing. An
    // amplitude of 3000 out of 32767 keeps the tone quiet. The cast through qint16 keeps the sign
    // bits of negative samples.
    for (int i = 0; i < samples; ++i)
        put16(44 + i * 2, quint16(qint16(3000 * std::sin(2 * M_PI * 440 * i / rate))));
    return data;
}

/// Live recordings on the demo service: one scripted sentence for every chunk
/// of audio, timed by the audio the recording has received (across
/// reconnections), and "done" when the client says it is done.
void playLiveScript(FakeLiveSocket &live, std::function<void(const QString &, double, const QStringList &)> finished)
{
    static const QStringList lines {QStringLiteral("Okay, let's get started with the weekly sync."),
        QStringLiteral("First item: the launch checklist is almost done."),
        QStringLiteral("Design review moved to Thursday afternoon."),
        QStringLiteral("Can someone own the release notes this time?"),
        QStringLiteral("I'll take that, and share a draft by Friday."),
        QStringLiteral("Great. Anything else before we wrap up?")};
    // Turns byte counts into seconds: 16000 samples of 2 bytes each. Audio in another format would
    // give wrong times, not an error.
    constexpr double bytesPerSecond = 32000; // 16 kHz, 16-bit, mono
    // What one recording has received so far. It is kept by recording id, not by socket index,
    // which is how the count carries on after a reconnection.
    struct Progress
    {
        qint64 bytes = 0;
        // Sentences sent so far; it also picks the next line of the script.
        int lines = 0;
        // The sentences in the order they went out, handed to the finished callback to become the
        // transcript.
        QStringList sent;
    };
    // Both callbacks below outlive this function and share the same counts, so the hash lives on
    // the heap and is owned by the two of them together.
    auto progress = std::make_shared<QHash<QString, Progress>>();
    live.autoDone = true;
    live.keepAudio = false;
    // Runs before the automatic "done" answer, so the client's status request sees the duration.
    live.onText = [&live, progress, finished = std::move(finished)](int index, const QString &text) {
        // The index names a connection; the recording behind it comes from the session, since a
        // recording may have used several connections.
        const QString id = live.sessions().at(index)->recordingId;
        // This looks for the raw compact text, so a message with a space after the colon would not
        // count as done. Looking the id up with value() means that a recording without audio
        // finishes with 0 seconds and no sentences.
        if (text.contains(QLatin1String(R"("type":"done")")))
            finished(id, double(progress->value(id).bytes) / bytesPerSecond, progress->value(id).sent);
    };
    // Using live as the context object ends the connection together with the socket that the
    // lambda refers to.
    QObject::connect(&live, &FakeLiveSocket::binaryReceived, &live, [&live, progress](int index, qsizetype bytes) {
        // operator[] creates zeroed progress on the first chunk of a recording, and the reference
        // lets the lines below update it in place.
        Progress &p = (*progress)[live.sessions().at(index)->recordingId];
        const double start = double(p.bytes) / bytesPerSecond;
        // Counted before the length check below, so a short chunk still moves the clock on. After
        // 32000 bytes, a chunk of 8000 bytes sends nothing, and the next segment starts at 1.25
        // seconds.
        p.bytes += bytes;
        const double end = double(p.bytes) / bytesPerSecond;
        if (end - start < 0.5) // a short remainder flushed at a pause
            return;
        // Ending 0.2 seconds early leaves a gap between sentences, and the half-second minimum
        // above keeps the end after the start. A first chunk of 32000 bytes gives a segment from 0
        // to 0.8. The script starts over after its sixth line.
        const QJsonObject segment {{"start", start}, {"end", end - 0.2}, {"text", lines.at(p.lines % lines.size())}};
        ++p.lines;
        p.sent.append(segment.value("text").toString());
        live.sendText(index,
            QString::fromUtf8(QJsonDocument(QJsonObject {{"type", "segments"}, {"segments", QJsonArray {segment}}})
                                  .toJson(QJsonDocument::Compact)));
    });
}

} // namespace

// Holds the state of the demo and the handlers that serve it. The handlers capture this and
// nothing here unregisters them, so the object has to outlive the requests that the FakeService
// still passes on.
class DemoService::Impl
{
public:
    // The clock has to be in place before the body runs, because seed() dates its data by now().
    Impl(FakeService &fake, DemoService::Options options)
        : m_fake(fake)
        , m_email(std::move(options.email))
        , m_password(std::move(options.password))
        , m_audio(makeToneWav(20))
        , m_sessionsFile(std::move(options.sessionsFile))
        , m_clock(std::move(options.clock))
    {
        // Tokens from an earlier run are taken back, so a client that stayed signed in is still
        // accepted. If the file can't be opened, the service simply starts with no tokens.
        QFile kept(m_sessionsFile);
        if (kept.open(QIODevice::ReadOnly)) {
            // One token a line; anything else in the file is not ours and is skipped.
            while (!kept.atEnd()) {
                // At most 200 bytes are read at a time, so a very long line arrives in pieces
                // instead of as one huge string.
                const QString line = QString::fromLatin1(kept.readLine(200)).trimmed();
                // A token made by tokenResponse() is 41 characters, 5 for the prefix and 36 for
                // the UUID, so it fits well within the limit of 64.
                if (line.startsWith(QLatin1String("demo-")) && line.size() <= 64)
                    m_tokens.insert(line);
            }
        }
        // Run once: seed() appends to m_recordings, so a second call would list its ids twice.
        seed();
        installRoutes();
    }

    /// Adds the long recording, Ask conversation and message thread, newest of all.
    void addLongMeeting()
    {
        namespace lm = longmeeting;
        // this-> is needed because the new local variable hides the method of the same name.
        const QDateTime now = this->now();
        // Thirty minutes back is newer than the newest seeded recording, which is 100 minutes old,
        // so putting it at the front keeps the list newest first.
        m_recordings.prepend(lm::recording(now.addSecs(-1800)));
        m_transcripts.insert(lm::recordingId, lm::transcript());
        m_summaries.insert(lm::recordingId, lm::summary());
        m_highlights.insert(lm::recordingId, QJsonArray {});
        m_threads.prepend(lm::askThread(now.addSecs(-600)));
        m_dmThreads.prepend(lm::dmThread(QStringLiteral("org-acme"), now.addDays(-30)));
        m_dmMessages.insert(lm::dmThreadId, lm::dmMessages(now.addSecs(-300)));
    }

    // Adds count plain recordings for long lists, the first processing of them stuck in
    // "transcribing". Ids restart at rec-bulk-00001 on each call, so a second call would repeat
    // them and lookups by id would find the earlier ones. No transcript or summary is made, so
    // those routes answer 404 even for the ready ones.
    void addBulkRecordings(int count, int processing)
    {
        static const char *const kinds[] = {"Weekly sync", "Planning session", "Customer call", "Design review",
            "Lecture notes", "Interview", "Standup", "Retrospective"};
        static const char *const topics[] = {"budget", "roadmap", "hiring", "pricing", "launch", "support"};
        // Older than the seed's oldest (300 hours).
        const QDateTime oldest = now().addSecs(-3600LL * 400);
        for (int n = 1; n <= count; ++n) {
            // Each recording is half an hour older than the one before, from 400.5 hours back, so
            // appending them keeps the list newest first.
            const QDateTime created = oldest.addSecs(-1800LL * n);
            // For n = 1 this gives rec-bulk-00001, "Planning session: roadmap 1" and 360 seconds.
            // Kinds and topics repeat together after 24 recordings; the number at the end keeps
            // titles distinct. Lengths run from 5 to 54 minutes.
            QJsonObject r {{"id", QStringLiteral("rec-bulk-%1").arg(n, 5, 10, QLatin1Char('0'))},
                {"title", QStringLiteral("%1: %2 %3").arg(kinds[n % 8], topics[n % 6]).arg(n)},
                {"use_case_type", "meeting"}, {"source_type", "menu_bar"}, {"language", "en"},
                {"duration_seconds", 60.0 * (5 + n % 50)}, {"created_at", iso(created)},
                {"updated_at", iso(created.addSecs(120))}, {"owner_name", "Demo User"}};
            // No processing was asked for: these stay where they are.
            setStatuses(r, n <= processing ? QStringLiteral("transcribing") : QStringLiteral("ready"));
            m_recordings.append(r);
        }
    }

    /// A live recording's audio has all arrived: the recording holds that much
    /// and goes through processing to ready, its transcript the one streamed.
    void finishLiveRecording(const QString &id, double seconds, const QStringList &streamed)
    {
        // An id that isn't listed, for instance because the recording was deleted while it was
        // live, is ignored.
        const qsizetype i = indexOf(m_recordings, id);
        if (i < 0)
            return;
        QJsonObject &r = m_recordings[i];
        r.insert(QStringLiteral("duration_seconds"), seconds);
        // Fills in the standard transcript and summary first; the block below then swaps the
        // streamed sentences into the transcript. With nothing streamed, the standard transcript
        // stays. It doesn't touch m_recordings, so r stays valid.
        makeContent(id, r.value("title").toString(), r.value("use_case_type").toString());
        if (!streamed.isEmpty()) {
            QJsonObject transcript = m_transcripts.value(id);
            QJsonArray segments;
            // The streamed times aren't passed in, so the sentences share the length equally:
            // three sentences in 12 seconds get 0 to 4, 4 to 8 and 8 to 12.
            const double each = seconds / double(streamed.size());
            for (int n = 0; n < streamed.size(); ++n) {
                segments.append(QJsonObject {{"id", QStringLiteral("%1-seg-%2").arg(id).arg(n + 1)},
                    {"speaker_label", "SPEAKER_0"}, {"start_time", n * each}, {"end_time", (n + 1) * each},
                    {"text", streamed.at(n)}, {"confidence", 0.93}});
            }
            // full_text has to be replaced along with the segments, because the search in the
            // recordings list reads full_text.
            transcript.insert("segments", segments);
            transcript.insert("full_text", streamed.join(u' '));
            m_transcripts.insert(id, transcript);
        }
        // Starts the same timed processing as the process request. Since a transcript is already
        // stored, advance() won't generate one over it when the recording becomes ready.
        m_processingSince.insert(id, now());
        // Sets the first status, "queued", straight away instead of leaving the old one until the
        // next request.
        advance(r);
    }

    // Timestamps and processing steps go by this clock, so a test that supplies its own can move a
    // recording to ready without waiting.
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    // ---- data ------------------------------------------------------------------
    QJsonObject user() const
    {
        return QJsonObject {{"id", "user-demo"}, {"email", m_email}, {"name", "Demo User"}, {"email_verified", true},
            {"auth_provider", "password"}, {"is_admin", false}, {"totp_enabled", false}};
    }

    // Makes a new token and the sign-in answer around it. The token is added to m_tokens, which
    // authorized() checks, and to the sessions file. Earlier tokens stay valid, so several clients
    // can be signed in at once.
    QJsonObject tokenResponse()
    {
        const QString token = QStringLiteral("demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_tokens.insert(token);
        keepToken(token);
        return QJsonObject {{"access_token", token}, {"token_type", "bearer"}, {"user", user()}};
    }

    // Without a sessions file, tokens last as long as this object. A file that can't be opened is
    // passed over silently: sign-in still works, but the token isn't remembered.
    void keepToken(const QString &token)
    {
        if (m_sessionsFile.isEmpty())
            return;
        // Opening for append creates a missing file but not its folder.
        QDir().mkpath(QFileInfo(m_sessionsFile).absolutePath());
        QFile kept(m_sessionsFile);
        // Readable by the user alone: the tokens sign in to the demo account.
        if (kept.open(QIODevice::Append)) {
            // Set before the write, so the token doesn't go into a file that still has its default
            // permissions.
            kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            kept.write(token.toLatin1() + '\n');
        }
    }

    // Fills the lists with a fixed set of data dated relative to now. The parts refer to each
    // other by id: comments, the thread's citation and the direct message point to rec-01, and
    // people and workspaces reuse the ids from members() and m_orgs.
    void seed()
    {
        const QDateTime now = this->now();
        m_folders = {
            QJsonObject {{"id", "folder-work"}, {"name", "Work"}, {"color", "#4F7CFF"}},
            QJsonObject {{"id", "folder-personal"}, {"name", "Personal"}, {"color", "#2BB673"}},
        };
        m_orgs = {
            QJsonObject {{"id", "org-acme"}, {"name", "Acme Product Team"}, {"role", "owner"}},
            QJsonObject {{"id", "org-study"}, {"name", "Study Group"}, {"role", "member"}},
        };
        // One row of the table below. Minutes become seconds when stored, and a null folder leaves
        // the recording outside any folder.
        struct Seed
        {
            const char *title;
            const char *useCase;
            const char *source;
            double minutes;
            const char *status;
            const char *folder;
            int hoursAgo;
        };
        // Row order decides the ids: the first row becomes rec-01, the twelfth rec-12. Moving or
        // inserting rows would make the comment, citation and message that name rec-01 point to
        // another recording.
        const Seed seeds[] = {
            {"Weekly product sync", "meeting", "menu_bar", 32.5, "ready", "folder-work", 2},
            {"Customer interview: Dana", "interview", "live", 41, "ready", "folder-work", 26},
            {"Biology lecture 7: Cell respiration", "class", "upload", 55, "ready", nullptr, 50},
            {"Dr. Patel follow-up", "doctor", "in_app_recording", 14, "ready", "folder-personal", 75},
            {"Roof repair quote", "service", "menu_bar", 9.5, "ready", "folder-personal", 100},
            {"Idea: offline mode", "voice_idea", "menu_bar", 3, "ready", nullptr, 130},
            {"Podcast draft episode 12", "podcast", "upload", 48, "ready", nullptr, 170},
            {"Webinar: Pricing strategy", "webinar", "upload", 60, "ready", "folder-work", 220},
            {"Sunday family call", "family", "live", 22, "ready", "folder-personal", 260},
            {"Project Atlas kickoff", "project", "menu_bar", 37, "summarizing", "folder-work", 0},
            {"Design review", "meeting", "live", 18, "transcribing", "folder-work", 0},
            {"Voice memo that failed", "general", "upload", 1.5, "failed", nullptr, 300},
        };
        int n = 0;
        for (const Seed &s : seeds) {
            const QString id = QStringLiteral("rec-%1").arg(++n, 2, 10, QLatin1Char('0'));
            // The extra ten minutes per row keep rows with the same hour apart. Row 1 is 2 hours
            // 10 minutes old; rows 10 and 11, both at 0 hours, are 100 and 110 minutes old.
            const QDateTime created = now.addSecs(-3600LL * s.hoursAgo - 600 * n);
            QJsonObject r {{"id", id}, {"title", QString::fromUtf8(s.title)}, {"use_case_type", s.useCase},
                {"source_type", s.source}, {"language", "en"}, {"duration_seconds", s.minutes * 60},
                {"status", s.status}, {"created_at", iso(created)}, {"updated_at", iso(created.addSecs(120))},
                {"owner_name", "Demo User"}};
            // Adds the transcript and summary statuses that follow from the main one. The two
            // unfinished rows have no entry in m_processingSince, so they stay unfinished until a
            // process request comes for them.
            setStatuses(r, QString::fromLatin1(s.status));
            if (s.folder)
                r.insert("folder_id", s.folder);
            if (QLatin1String(s.status) == QLatin1String("failed"))
                r.insert("error_message", "The audio file was empty.");
            if (n == 1)
                r.insert("shared_org_id", "org-acme");
            // Sixty bars between 0.2 and 0.9, rounded to two decimals. Adding n shifts the wave so
            // that recordings look different: for rec-01 the first bar is 0.2 + 0.7 * sin(1),
            // which rounds to 0.79.
            QJsonArray peaks;
            for (int i = 0; i < 60; ++i)
                peaks.append(std::round((0.2 + 0.7 * std::abs(std::sin(i * 0.37 + n))) * 100) / 100);
            r.insert("waveform_peaks", peaks);
            m_recordings.append(r);
            // Unfinished and failed rows get no content, so their transcript and summary requests
            // answer 404.
            if (QLatin1String(s.status) == QLatin1String("ready"))
                makeContent(id, r.value("title").toString(), s.useCase);
        }
        // Listed newest first, as the service lists them.
        std::stable_sort(m_recordings.begin(), m_recordings.end(), [](const QJsonObject &a, const QJsonObject &b) {
            // Compares points in time, not the row order. The result starts with rec-10 (100
            // minutes old), rec-11 (110) and rec-01 (130) and ends with rec-12. The list request
            // doesn't sort, so later additions have to go in at the right place.
            return QDateTime::fromString(a.value("created_at").toString(), Qt::ISODate)
                > QDateTime::fromString(b.value("created_at").toString(), Qt::ISODate);
        });
        m_comments.insert("rec-01",
            QJsonArray {QJsonObject {{"id", "comment-1"}, {"recording_id", "rec-01"}, {"user_id", "user-sam"},
                {"author_name", "Sam Rivera"}, {"body", "Can we move the launch review to Thursday?"},
                {"created_at", iso(now.addSecs(-3000))}}});
        m_vocabulary = {QJsonObject {{"id", "word-1"}, {"word", "Quillet"}, {"created_at", iso(now.addDays(-30))}},
            QJsonObject {{"id", "word-2"}, {"word", "Atlas"}, {"created_at", iso(now.addDays(-3))}}};
        m_privacy = QJsonObject {
            {"retention_policy", "forever"}, {"memory_indexing_enabled", true}, {"sharing_enabled", true}};
        // One time is used for the thread and both its messages, so the thread reads as last
        // updated by its answer.
        const QString asked = iso(now.addDays(-2));
        m_threads = {QJsonObject {{"id", "thread-1"}, {"title", "What did we decide about pricing?"},
            {"created_at", asked}, {"updated_at", asked},
            {"messages",
                QJsonArray {
                    QJsonObject {{"id", "thread-1-q1"}, {"role", "user"}, {"text", "What did we decide about pricing?"},
                        {"citations", QJsonArray {}}, {"created_at", asked}},
                    QJsonObject {{"id", "thread-1-a1"}, {"role", "assistant"},
                        {"text",
                            "The team kept the current price for existing customers and agreed to "
                            "revisit the new tiers after the launch."},
                        {"citations",
                            QJsonArray {QJsonObject {{"recording_id", "rec-01"},
                                {"recording_title", "Weekly product sync"}, {"start_time", 754.0}, {"end_time", 771.5},
                                {"snippet", "Let's keep the price as it is for everyone already on the plan."}}}},
                        {"found", true}, {"created_at", asked}}}}}};
        m_dmThreads = {QJsonObject {{"id", "dm-1"}, {"org_id", "org-acme"},
            {"participant_ids", QJsonArray {"user-demo", "user-sam"}},
            {"participant_names", QJsonObject {{"user-demo", "Demo User"}, {"user-sam", "Sam Rivera"}}},
            {"created_at", iso(now.addDays(-5))}}};
        m_dmMessages.insert("dm-1",
            QJsonArray {QJsonObject {{"id", "dm-msg-1"}, {"thread_id", "dm-1"}, {"sender_id", "user-sam"},
                {"sender_name", "Sam Rivera"}, {"body", "Did you see the notes from the sync?"},
                {"recording_ref_id", "rec-01"}, {"created_at", iso(now.addSecs(-7200))}}});
    }

    // Sets the main status and derives the other two, so that the three can't disagree.
    // "transcribing" gives running and pending, "summarizing" gives done and running, "ready"
    // gives done twice, and "failed" fails both. A status not named here, such as "queued" or
    // "uploaded", gives pending twice.
    static void setStatuses(QJsonObject &r, const QString &status)
    {
        r.insert("status", status);
        const bool ready = status == QLatin1String("ready");
        const bool failed = status == QLatin1String("failed");
        // The statuses in which the transcript is finished, whatever the summary is doing.
        const bool transcribed
            = ready || status == QLatin1String("transcribed") || status == QLatin1String("summarizing");
        r.insert("transcript_status",
            failed                                        ? "failed"
                : transcribed                             ? "done"
                : status == QLatin1String("transcribing") ? "running"
                                                          : "pending");
        r.insert("summary_status",
            failed                                       ? "failed"
                : ready                                  ? "done"
                : status == QLatin1String("summarizing") ? "running"
                                                         : "pending");
    }

    // Writes a transcript, a summary and an empty highlight list for a recording, replacing what
    // was stored under that id, including edits. The recording itself and its statuses are left
    // alone.
    void makeContent(const QString &id, const QString &title, const QString &useCase)
    {
        // The third sentence is the one quoted by the answers to questions further down, so its
        // words and its place in the list belong together with that citation.
        const QStringList lines = {
            QStringLiteral("Thanks everyone for joining, let's get started."),
            QStringLiteral("First, a quick recap of where we are on %1.").arg(title),
            QStringLiteral("We agreed to ship the first version by the end of the month."),
            QStringLiteral("I'll send the follow-up notes and the updated timeline tomorrow."),
            QStringLiteral("One open question is the budget for the second phase."),
            QStringLiteral("Let's review that next week once we have the numbers."),
        };
        QJsonArray segments;
        QString full;
        for (int i = 0; i < lines.size(); ++i) {
            // A segment starts every 12.5 seconds and lasts 11: the third runs from 25.0 to 36.0
            // and the sixth ends at 73.5. These times don't depend on the recording's length. Ids
            // count from 1, as in rec-01-seg-1, and the speakers take turns.
            segments.append(QJsonObject {{"id", QStringLiteral("%1-seg-%2").arg(id).arg(i + 1)},
                {"speaker_label", i % 2 ? "SPEAKER_1" : "SPEAKER_0"}, {"start_time", i * 12.5},
                {"end_time", i * 12.5 + 11.0}, {"text", lines.at(i)}, {"confidence", 0.93}});
            full += (full.isEmpty() ? QString() : QStringLiteral(" ")) + lines.at(i);
        }
        // The second speaker has no display_name, the same state that the speaker request leaves
        // behind when a name is cleared.
        m_transcripts.insert(id,
            QJsonObject {{"recording_id", id}, {"status", "done"}, {"language", "en"}, {"full_text", full},
                {"segments", segments},
                {"speakers",
                    QJsonArray {
                        QJsonObject {{"id", id + "-spk-0"}, {"label", "SPEAKER_0"}, {"display_name", "Demo User"}},
                        QJsonObject {{"id", id + "-spk-1"}, {"label", "SPEAKER_1"}},
                    }}});
        m_summaries.insert(id,
            QJsonObject {
                {"recording_id", id},
                {"status", "done"},
                {"short_summary",
                    QStringLiteral("The %1 covered progress, a delivery date and one open budget question.")
                        .arg(useCase == QLatin1String("class") ? "lecture" : "conversation")},
                {"detailed_summary",
                    QStringLiteral("The group reviewed %1. They agreed to ship the first version by the end of the "
                                   "month; follow-up notes and an updated timeline will be sent tomorrow. The budget "
                                   "for the second phase remains open and will be reviewed next week.")
                        .arg(title)},
                {"action_items",
                    QJsonArray {QJsonObject {{"id", id + "-ai-1"}, {"text", "Send follow-up notes and timeline"},
                                    {"owner", "Demo User"}, {"due_hint", "tomorrow"}, {"done", false}},
                        QJsonObject {
                            {"id", id + "-ai-2"}, {"text", "Gather budget numbers for phase two"}, {"done", true}}}},
                {"key_dates",
                    QJsonArray {QJsonObject {
                        {"id", id + "-kd-1"}, {"label", "First version ships"}, {"date_text", "end of the month"}}}},
                {"tags", QJsonArray {useCase, "planning"}},
                {"blocks",
                    QJsonObject {
                        {"outline",
                            QJsonArray {QJsonObject {{"heading", "Recap"},
                                            {"bullets", QJsonArray {"Where the work stands", "Delivery date agreed"}}},
                                QJsonObject {
                                    {"heading", "Open questions"}, {"bullets", QJsonArray {"Budget for phase two"}}}}},
                        {"keywords", QJsonArray {"timeline", "budget", "release"}},
                        {"sentiment", QJsonObject {{"overall", "positive"}, {"notes", "Constructive and focused."}}}}},
            });
        // Gives the recording a fresh start: highlights made on the earlier transcript are
        // dropped.
        m_highlights.insert(id, QJsonArray {});
    }

    // Returns the position of the first object whose key holds the id, or -1. The position is good
    // only until the list next gains or loses an entry.
    qsizetype indexOf(const QList<QJsonObject> &list, const QString &id, const char *key = "id") const
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).value(QLatin1String(key)).toString() == id)
                return i;
        }
        return -1;
    }

    // Processing advances with time after POST /process, so status polls move.
    void advance(QJsonObject &r)
    {
        const QString id = r.value("id").toString();
        // Without a recorded start there is nothing to move, so seeded, bulk and finished
        // recordings keep the status they have.
        if (!m_processingSince.contains(id))
            return;
        // The status is worked out from the time passed, not moved one step per call, so the
        // number of polls doesn't matter. A first poll after six seconds goes straight to "ready".
        const qint64 ms = m_processingSince.value(id).msecsTo(now());
        // With the limits at 1.5, 3.5 and 5.5 seconds, 1000 ms is "queued", 2000 ms
        // "transcribing", 4000 ms "summarizing" and 5500 ms "ready".
        const char *status = ms < 1500 ? "queued" : ms < 3500 ? "transcribing" : ms < 5500 ? "summarizing" : "ready";
        setStatuses(r, QString::fromLatin1(status));
        if (QLatin1String(status) == QLatin1String("ready")) {
            // Dropping the start time settles the recording: later calls return early and leave
            // the status alone.
            m_processingSince.remove(id);
            // Existing content is kept, which preserves the sentences of a live recording and the
            // user's edits when a recording is processed again.
            if (!m_transcripts.contains(id))
                makeContent(id, r.value("title").toString(), r.value("use_case_type").toString());
        }
    }

    // Works on a copy and counts when asked, so the number can't go stale when recordings are
    // moved, added or deleted.
    QJsonObject folderOut(const QJsonObject &f) const
    {
        QJsonObject out = f;
        int count = 0;
        for (const QJsonObject &r : m_recordings)
            count += r.value("folder_id").toString() == f.value("id").toString();
        out.insert("recording_count", count);
        return out;
    }

    // Three is the size of members(), which supplies the same people for each workspace. The two
    // have to change together.
    QJsonObject orgSummary(const QJsonObject &o) const
    {
        QJsonObject out = o;
        out.insert("member_count", 3);
        return out;
    }

    // ---- routes ----------------------------------------------------------------
    bool authorized(const Request &r) const
    {
        // The scheme is matched exactly, and the token is what follows its 7 characters. A missing
        // header or another scheme fails the prefix test.
        const QByteArray header = r.header("Authorization");
        return header.startsWith("Bearer ") && m_tokens.contains(QString::fromUtf8(header.mid(7)));
    }

    // A route that needs a signed-in caller.
    void authed(const QByteArray &method, const QString &pattern, std::function<Reply(const Request &)> handler)
    {
        // The token is checked on each request, not at registration, so a call to revokeSessions()
        // counts from the next request on. The handler isn't run when the check fails, so it may
        // assume a signed-in caller.
        m_fake.route(method, pattern, [this, handler = std::move(handler)](const Request &r) {
            if (!authorized(r))
                return Reply::error(401, QStringLiteral("Not authenticated"));
            return handler(r);
        });
    }

    // A body that isn't a JSON object becomes an empty one, so handlers see missing fields instead
    // of having to deal with a parse error.
    static QJsonObject body(const Request &r) { return r.json().toObject(); }

    // Looks up the recording named in the path and passes the stored object to f, so changes made
    // by f are kept. f must not add or remove recordings, since that could leave its reference
    // dangling.
    Reply withRecording(const Request &r, const std::function<Reply(QJsonObject &)> &f)
    {
        const qsizetype i = indexOf(m_recordings, r.param("id"));
        if (i < 0)
            return Reply::error(404, QStringLiteral("Recording not found"));
        // Moved on before f runs, so the reply shows the status as of this request. This is how
        // polling makes processing progress.
        advance(m_recordings[i]);
        return f(m_recordings[i]);
    }

    // Registers the handlers on the FakeService. authed() adds the token check; routes put
    // directly on the service work without one. The answer with the application version is built
    // here once, so the version has to be set before the DemoService is constructed.
    void installRoutes()
    {
        auto &fake = m_fake;
        // sign-in
        fake.route("POST", "/auth/login", [this](const Request &r) {
            const QJsonObject b = body(r);
            // The email ignores case, the password must match exactly. Both failures give the same
            // answer.
            if (b.value("email").toString().compare(m_email, Qt::CaseInsensitive) != 0
                || b.value("password").toString() != m_password)
                return Reply::error(401, QStringLiteral("Incorrect email or password."));
            return Reply::json(200, tokenResponse());
        });
        // These ways in don't read the request: each one answers with a new token for the one demo
        // user.
        for (const char *path :
            {"/auth/signup", "/auth/mfa/verify", "/auth/apple", "/auth/google", "/auth/apple/native/exchange"})
            fake.route("POST", QString::fromLatin1(path),
                [this](const Request &) { return Reply::json(200, tokenResponse()); });
        authed("GET", "/auth/me", [this](const Request &) { return Reply::json(200, user()); });
        // The token is random and isn't added to m_tokens, so it can't serve as a bearer token for
        // the other routes.
        authed("GET", "/auth/ws-token", [](const Request &) {
            return Reply::json(200, QJsonObject {{"token", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        });
        authed("POST", "/auth/verify-email/request", [](const Request &) {
            return Reply::json(200, QJsonObject {{"ok", true}, {"already_verified", true}});
        });
        // The account requests answer as a service would but store nothing: the password, the
        // email and the account stay as they were, so a test can go on signing in with the same
        // details.
        authed("POST", "/account/change-password", [this](const Request &) { return Reply::json(200, user()); });
        authed("POST", "/account/change-email", [](const Request &r) {
            return Reply::json(200, QJsonObject {{"ok", true}, {"pending_email", body(r).value("email")}});
        });
        authed("DELETE", "/account/pending-email", [this](const Request &) { return Reply::json(200, user()); });
        authed("DELETE", "/account", [](const Request &) { return Reply::empty(204); });
        // Exports the recordings as stored, without moving processing on first.
        authed("POST", "/account/export", [this](const Request &) {
            QJsonArray all;
            for (const QJsonObject &r : m_recordings)
                all.append(r);
            return Reply::json(200, QJsonObject {{"user", user()}, {"recordings", all}});
        });

        // recordings
        authed("GET", "/recordings", [this](const Request &r) {
            const QString q = r.queryValue("q").value_or(QString());
            const QString useCase = r.queryValue("use_case").value_or(QString());
            // A missing limit means 100 and a missing offset 0. Text that isn't a number reads as
            // 0, which for the limit gives an empty page with the total still counted.
            const int limit = r.queryValue("limit").value_or(QStringLiteral("100")).toInt();
            const int offset = r.queryValue("offset").value_or(QStringLiteral("0")).toInt();
            QJsonArray items;
            int total = 0;
            for (QJsonObject &rec : m_recordings) {
                // Done before the filters, so a recording that the search hides still moves on.
                advance(rec);
                if (!useCase.isEmpty() && rec.value("use_case_type").toString() != useCase)
                    continue;
                // A copy, so the snippet for this search doesn't end up in the stored recording.
                QJsonObject shown = rec;
                // A search matches the title or the transcript, ignoring case. A recording found
                // by title alone is listed without a snippet.
                if (!q.isEmpty()) {
                    const QString text = m_transcripts.value(rec.value("id").toString()).value("full_text").toString();
                    const qsizetype at = text.indexOf(q, 0, Qt::CaseInsensitive);
                    if (!rec.value("title").toString().contains(q, Qt::CaseInsensitive) && at < 0)
                        continue;
                    // The snippet is up to 120 characters, starting 40 before the match: a match
                    // at 100 starts it at 60, a match at 10 starts it at 0.
                    if (at >= 0)
                        shown.insert("snippet", text.mid(qMax<qsizetype>(0, at - 40), 120));
                }
                // total counts the matches, not the page, so its increment comes first in the
                // condition and runs even when the page is full. With four matches, offset 1 and
                // limit 2, the page holds the second and third, and total is 4.
                if (total++ >= offset && items.size() < limit)
                    items.append(shown);
            }
            return Reply::json(200, QJsonObject {{"items", items}, {"total", total}});
        });
        authed("POST", "/recordings", [this](const Request &r) {
            const QJsonObject b = body(r);
            const QDateTime now = this->now();
            // Missing fields get defaults. The length stays 0 until an upload or the end of a live
            // recording supplies it.
            QJsonObject rec {{"id", newId("rec")},
                {"title", b.value("title").toString(QStringLiteral("New recording"))},
                {"use_case_type", b.value("use_case_type").toString(QStringLiteral("general"))},
                {"source_type", b.value("source_type").toString(QStringLiteral("upload"))}, {"duration_seconds", 0.0},
                {"created_at", iso(now)}, {"updated_at", iso(now)}, {"owner_name", "Demo User"}};
            if (b.contains("language"))
                rec.insert("language", b.value("language"));
            if (b.contains("continues_recording_id"))
                rec.insert("continues_recording_id", b.value("continues_recording_id"));
            setStatuses(rec, QStringLiteral("uploaded"));
            // The new recording is dated now, so the front is its place in a list kept newest
            // first.
            m_recordings.prepend(rec);
            return Reply::json(200, rec);
        });
        authed("GET", "/recordings/:id", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) { return Reply::json(200, rec); });
        });
        authed("PATCH", "/recordings/:id", [this](const Request &r) {
            return withRecording(r, [&](QJsonObject &rec) {
                const QJsonObject b = body(r);
                // Values that aren't strings are ignored, so a null title can't wipe the stored
                // one.
                for (const char *key : {"title", "use_case_type"}) {
                    if (b.value(QLatin1String(key)).isString())
                        rec.insert(QLatin1String(key), b.value(QLatin1String(key)));
                }
                // A body without folder_id leaves the folder alone, but null, or an empty body,
                // takes the recording out of it: {"title": "X"} keeps the folder, while
                // {"folder_id": null} and {} both remove it.
                if (b.contains("folder_id") || b.isEmpty()) {
                    if (b.value("folder_id").isString())
                        rec.insert("folder_id", b.value("folder_id"));
                    else
                        rec.remove("folder_id");
                }
                rec.insert("updated_at", iso(now()));
                return Reply::json(200, rec);
            });
        });
        // Doesn't go through withRecording(), because removing the entry there would pull the
        // object out from under the reference passed to the callback.
        authed("DELETE", "/recordings/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_recordings, r.param("id"));
            if (i < 0)
                return Reply::error(404, QStringLiteral("Recording not found"));
            m_recordings.removeAt(i);
            return Reply::empty(204);
        });
        authed("POST", "/recordings/:id/upload", [this](const Request &r) {
            return withRecording(r, [&](QJsonObject &rec) {
                // The length is the one part that is read. The uploaded sound isn't kept, and
                // playback serves the generated tone instead.
                for (const MultipartPart &part : r.parts) {
                    if (part.name == "duration_seconds")
                        rec.insert("duration_seconds", part.body.toDouble());
                }
                setStatuses(rec, QStringLiteral("uploaded"));
                // With a size set, the reply is padded with that many characters, so a client can
                // be tested against a large answer. The padding goes into a copy and isn't stored.
                if (m_uploadAnswerBytes <= 0)
                    return Reply::json(200, rec);
                QJsonObject answer = rec;
                answer.insert("service_notes", QString(m_uploadAnswerBytes, QLatin1Char('x')));
                return Reply::json(200, answer);
            });
        });
        authed("POST", "/recordings/:id/process", [this](const Request &r) {
            return withRecording(r, [&](QJsonObject &rec) {
                // Also restarts processing that is under way or finished. The clock starts at
                // zero, so the reply says "queued".
                m_processingSince.insert(rec.value("id").toString(), now());
                advance(rec);
                return Reply::json(200, rec);
            });
        });
        authed("GET", "/recordings/:id/status", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) {
                // A short form of the recording for polling, with error_message present only if
                // the recording has one.
                QJsonObject s {{"status", rec.value("status")}, {"transcript_status", rec.value("transcript_status")},
                    {"summary_status", rec.value("summary_status")},
                    {"duration_seconds", rec.value("duration_seconds")}};
                if (rec.contains("error_message"))
                    s.insert("error_message", rec.value("error_message"));
                return Reply::json(200, s);
            });
        });
        // Doesn't move processing on by itself. A newly processed recording has its transcript
        // only after a request such as the status poll has brought it to "ready"; until then this
        // answers 404.
        authed("GET", "/recordings/:id/transcript", [this](const Request &r) {
            if (!m_transcripts.contains(r.param("id")))
                return Reply::error(404, QStringLiteral("Transcript not ready"));
            return Reply::json(200, m_transcripts.value(r.param("id")));
        });
        authed("GET", "/recordings/:id/summary", [this](const Request &r) {
            if (!m_summaries.contains(r.param("id")))
                return Reply::error(404, QStringLiteral("Summary not ready"));
            return Reply::json(200, m_summaries.value(r.param("id")));
        });
        // Answers with the recording as it is; the stored summary isn't made again.
        authed("POST", "/recordings/:id/regenerate-summary", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) { return Reply::json(200, rec); });
        });
        authed("POST", "/recordings/:id/email-summary", [this](const Request &) {
            return Reply::json(200, QJsonObject {{"delivered", true}, {"to", m_email}});
        });
        // The address is at the host's root and is registered without the token check, so a media
        // player can open it without sending an Authorization header. The file name isn't looked
        // at: any name plays the same tone.
        authed("GET", "/recordings/:id/audio-url", [this](const Request &r) {
            return withRecording(r, [this](QJsonObject &rec) {
                return Reply::json(200,
                    QJsonObject {
                        {"url", m_fake.rootUrl().toString() + "/audio/" + rec.value("id").toString() + ".wav"}});
            });
        });
        m_fake.rootRoute(
            "GET", "/audio/:file", [this](const Request &r) { return Reply::bytes(r, m_audio, "audio/wav"); });
        authed("GET", "/recordings/:id/audio-download",
            [this](const Request &) { return Reply::raw(200, m_audio, "audio/wav"); });
        authed("GET", "/recordings/:id/calendar.ics", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) {
                // Calendar files end their lines with a carriage return and a line feed, hence the
                // explicit \r\n.
                const QByteArray ics
                    = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillet demo//EN\r\nBEGIN:VTODO\r\nUID:"
                    + rec.value("id").toString().toUtf8() + "\r\nSUMMARY:Follow up: "
                    + rec.value("title").toString().toUtf8() + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
                return Reply::raw(200, ics, "text/calendar");
            });
        });
        authed("GET", "/recordings/:id/export", [this](const Request &r) {
            return withRecording(r, [&](QJsonObject &rec) {
                // A recording without a summary still exports, with the title followed by an empty
                // paragraph.
                const QString text
                    = QStringLiteral("# %1\n\n%2\n")
                          .arg(rec.value("title").toString(),
                              m_summaries.value(rec.value("id").toString()).value("detailed_summary").toString());
                return Reply::raw(200, text.toUtf8(), "text/markdown");
            });
        });
        authed("POST", "/recordings/:id/share-link", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) {
                // Sixteen of the UUID's 32 hex digits. Asking again makes a new token in place of
                // the old one.
                const QString token = QUuid::createUuid().toString(QUuid::Id128).left(16);
                rec.insert("share_token", token);
                return Reply::json(200, QJsonObject {{"id", rec.value("id")}, {"share_token", token}});
            });
        });
        authed("DELETE", "/recordings/:id/share-link", [this](const Request &r) {
            return withRecording(r, [](QJsonObject &rec) {
                rec.remove("share_token");
                return Reply::empty(204);
            });
        });
        authed("POST", "/recordings/:id/share", [this](const Request &r) {
            return withRecording(r, [&](QJsonObject &rec) {
                // A string shares the recording with that workspace; null or a missing org_id ends
                // the sharing.
                const QJsonValue org = body(r).value("org_id");
                if (org.isString())
                    rec.insert("shared_org_id", org);
                else
                    rec.remove("shared_org_id");
                return Reply::json(200, rec);
            });
        });
        authed("POST", "/recordings/:id/client-diag", [](const Request &) { return Reply::json(200, QJsonObject {}); });

        // comments
        authed("GET", "/recordings/:id/comments",
            [this](const Request &r) { return Reply::json(200, m_comments.value(r.param("id"))); });
        authed("POST", "/recordings/:id/comments", [this](const Request &r) {
            const QJsonObject c {{"id", newId("comment")}, {"recording_id", r.param("id")}, {"user_id", "user-demo"},
                {"author_name", "Demo User"}, {"body", body(r).value("body")}, {"created_at", iso(now())}};
            // value() returns a copy, so the list has to be put back after the append. A recording
            // without comments starts from an empty list.
            QJsonArray list = m_comments.value(r.param("id"));
            list.append(c);
            m_comments.insert(r.param("id"), list);
            return Reply::json(200, c);
        });
        authed("DELETE", "/recordings/:id/comments/:comment", [this](const Request &r) {
            removeFrom(m_comments, r.param("id"), r.param("comment"));
            return Reply::empty(204);
        });

        // transcript edits, highlights, action items
        authed("PATCH", "/recordings/:id/speakers/:speaker", [this](const Request &r) {
            // The callback edits one speaker; editNested() finds it, stores the change and answers
            // 404 if the recording or the speaker is missing.
            return editNested(m_transcripts, r.param("id"), "speakers", r.param("speaker"), [&](QJsonObject &s) {
                const QJsonValue name = body(r).value("display_name");
                // Clearing the name leaves the speaker with just its label, such as SPEAKER_1.
                if (name.isString())
                    s.insert("display_name", name);
                else
                    s.remove("display_name");
            });
        });
        authed("PATCH", "/recordings/:id/segments/:segment", [this](const Request &r) {
            return editNested(m_transcripts, r.param("id"), "segments", r.param("segment"),
                [&](QJsonObject &s) { s.insert("text", body(r).value("text")); });
        });
        authed("GET", "/recordings/:id/highlights",
            [this](const Request &r) { return Reply::json(200, m_highlights.value(r.param("id"))); });
        authed("POST", "/recordings/:id/highlights", [this](const Request &r) {
            // The client's fields are kept as sent, then the ids, the user and the time are set
            // over them, so the client can't choose those itself.
            QJsonObject h = body(r);
            h.insert("id", newId("hl"));
            h.insert("recording_id", r.param("id"));
            h.insert("user_id", "user-demo");
            h.insert("created_at", iso(now()));
            QJsonArray list = m_highlights.value(r.param("id"));
            list.append(h);
            m_highlights.insert(r.param("id"), list);
            return Reply::json(200, h);
        });
        authed("DELETE", "/recordings/:id/highlights/:hl", [this](const Request &r) {
            removeFrom(m_highlights, r.param("id"), r.param("hl"));
            return Reply::empty(204);
        });
        authed("PATCH", "/recordings/:id/action-items/:item", [this](const Request &r) {
            return editNested(m_summaries, r.param("id"), "action_items", r.param("item"), [&](QJsonObject &a) {
                const QJsonObject b = body(r);
                // Merges the sent fields into the item: {"done": true} ticks it off and leaves its
                // text and owner alone.
                for (auto it = b.begin(); it != b.end(); ++it)
                    a.insert(it.key(), it.value());
            });
        });
        authed("POST", "/recordings/:id/action-items", [this](const Request &r) {
            // Action items live inside the summary, so there has to be one to add to.
            if (!m_summaries.contains(r.param("id")))
                return Reply::error(404, QStringLiteral("Summary not ready"));
            QJsonObject item = body(r);
            // Set after the body is copied, so a new item gets a server id and starts as not done,
            // whatever was sent.
            item.insert("id", newId("ai"));
            item.insert("done", false);
            QJsonObject s = m_summaries.value(r.param("id"));
            QJsonArray items = s.value("action_items").toArray();
            items.append(item);
            s.insert("action_items", items);
            m_summaries.insert(r.param("id"), s);
            return Reply::json(200, item);
        });
        authed("DELETE", "/recordings/:id/action-items/:item", [this](const Request &r) {
            QJsonObject s = m_summaries.value(r.param("id"));
            QJsonArray items = s.value("action_items").toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items.at(i).toObject().value("id").toString() == r.param("item"))
                    items.removeAt(i--);
            }
            s.insert("action_items", items);
            m_summaries.insert(r.param("id"), s);
            return Reply::empty(204);
        });

        // folders
        authed("GET", "/folders", [this](const Request &) {
            QJsonArray out;
            for (const QJsonObject &f : m_folders)
                out.append(folderOut(f));
            return Reply::json(200, out);
        });
        // The new folder's count comes out as 0, since no recording carries its id yet.
        authed("POST", "/folders", [this](const Request &r) {
            QJsonObject f {{"id", newId("folder")}, {"name", body(r).value("name")}};
            if (body(r).value("color").isString())
                f.insert("color", body(r).value("color"));
            m_folders.append(f);
            return Reply::json(200, folderOut(f));
        });
        authed("PATCH", "/folders/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_folders, r.param("id"));
            if (i < 0)
                return Reply::error(404, QStringLiteral("Folder not found"));
            m_folders[i].insert("name", body(r).value("name"));
            return Reply::json(200, folderOut(m_folders.at(i)));
        });
        authed("DELETE", "/folders/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_folders, r.param("id"));
            if (i >= 0)
                m_folders.removeAt(i);
            // Deleting a folder keeps its recordings and only takes them out of it. Left in place,
            // the folder_id would name a folder that no longer exists.
            for (QJsonObject &rec : m_recordings) {
                if (rec.value("folder_id").toString() == r.param("id"))
                    rec.remove("folder_id");
            }
            return Reply::empty(204);
        });

        // ask
        auto answer = [this](const QString &question) {
            // The newest recording with a transcript to quote.
            QJsonObject first;
            // The list is newest first, so the first hit is the newest. If no recording has a
            // transcript, first stays empty and the citation goes out without a recording id and
            // title.
            for (const QJsonObject &r : m_recordings) {
                if (m_transcripts.contains(r.value("id").toString())) {
                    first = r;
                    break;
                }
            }
            // The answer is the same for any question, with the question quoted back. The times
            // 25.0 to 36.0 and the snippet are the third sentence written by makeContent().
            return QJsonObject {{"answer",
                                    QStringLiteral("From your recordings: the team agreed to ship the first "
                                                   "version by the end of the month. (You asked: \"%1\")")
                                        .arg(question)},
                {"found", true},
                {"citations",
                    QJsonArray {QJsonObject {{"recording_id", first.value("id")},
                        {"recording_title", first.value("title")}, {"start_time", 25.0}, {"end_time", 36.0},
                        {"snippet", "We agreed to ship the first version by the end of the month."}}}}};
        };
        authed("POST", "/recordings/:id/ask",
            [answer](const Request &r) { return Reply::json(200, answer(body(r).value("question").toString())); });
        authed("POST", "/memory/ask",
            [answer](const Request &r) { return Reply::json(200, answer(body(r).value("question").toString())); });
        authed("GET", "/memory/threads", [this](const Request &) {
            QJsonArray out;
            // Taken by value on purpose: the list leaves the messages out, and removing them from
            // a reference would delete them from the stored thread.
            for (QJsonObject t : m_threads) {
                t.remove("messages");
                out.append(t);
            }
            return Reply::json(200, out);
        });
        authed("POST", "/memory/threads", [this](const Request &r) {
            const QString now = iso(this->now());
            // There is no title yet; the first question supplies it.
            QJsonObject t {
                {"id", newId("thread")}, {"created_at", now}, {"updated_at", now}, {"messages", QJsonArray {}}};
            if (body(r).value("org_id").isString())
                t.insert("org_id", body(r).value("org_id"));
            // Stored before the messages are removed, so the kept thread has its empty list and
            // just the reply goes without.
            m_threads.prepend(t);
            t.remove("messages");
            return Reply::json(200, t);
        });
        authed("GET", "/memory/threads/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_threads, r.param("id"));
            return i < 0 ? Reply::error(404, QStringLiteral("Thread not found")) : Reply::json(200, m_threads.at(i));
        });
        authed("PATCH", "/memory/threads/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_threads, r.param("id"));
            if (i < 0)
                return Reply::error(404, QStringLiteral("Thread not found"));
            m_threads[i].insert("title", body(r).value("title"));
            QJsonObject t = m_threads.at(i);
            t.remove("messages");
            return Reply::json(200, t);
        });
        authed("DELETE", "/memory/threads/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_threads, r.param("id"));
            if (i >= 0)
                m_threads.removeAt(i);
            return Reply::empty(204);
        });
        // Adds a question and its answer to a thread in one step and returns both, with the thread
        // as it would appear in the list. The two messages carry the same time, so their order in
        // the array is what puts the question first.
        authed("POST", "/memory/threads/:id/messages", [this, answer](const Request &r) {
            const qsizetype i = indexOf(m_threads, r.param("id"));
            if (i < 0)
                return Reply::error(404, QStringLiteral("Thread not found"));
            const QString now = iso(this->now());
            const QString question = body(r).value("question").toString();
            const QJsonObject a = answer(question);
            const QJsonObject userMessage {{"id", newId("msg")}, {"role", "user"}, {"text", question},
                {"citations", QJsonArray {}}, {"created_at", now}};
            const QJsonObject assistant {{"id", newId("msg")}, {"role", "assistant"}, {"text", a.value("answer")},
                {"citations", a.value("citations")}, {"found", true}, {"created_at", now}};
            QJsonObject &t = m_threads[i];
            QJsonArray messages = t.value("messages").toArray();
            messages.append(userMessage);
            messages.append(assistant);
            t.insert("messages", messages);
            t.insert("updated_at", now);
            // The first question names the thread, cut to 60 characters. A title set earlier by
            // renaming is kept.
            if (!t.contains("title"))
                t.insert("title", question.left(60));
            QJsonObject listed = t;
            listed.remove("messages");
            return Reply::json(
                200, QJsonObject {{"user_message", userMessage}, {"assistant_message", assistant}, {"thread", listed}});
        });

        // templates
        authed("GET", "/templates", [](const Request &) {
            return Reply::json(200,
                QJsonArray {
                    QJsonObject {{"id", "meeting_notes"}, {"use_case", "meeting"}, {"label", "Meeting notes"},
                        {"sections", QJsonArray {"Summary", "Decisions", "Action items"}}},
                    QJsonObject {{"id", "study_notes"}, {"use_case", "class"}, {"label", "Study notes"},
                        {"sections", QJsonArray {"Key concepts", "Definitions"}}},
                });
        });
        authed("POST", "/recordings/:id/templates/:template/generate", [](const Request &r) {
            // The output is the same for any template; the id from the path is passed back so the
            // client can tell which one it asked for.
            return Reply::json(200,
                QJsonObject {{"template_id", r.param("template")},
                    {"output",
                        QJsonObject {{"Summary", "The team agreed on a delivery date."},
                            {"Decisions", QJsonArray {"Ship by the end of the month"}},
                            {"Action items", QJsonArray {"Send notes", "Gather budget numbers"}}}}});
        });

        // direct messages
        authed("GET", "/dms", [this](const Request &) {
            QJsonArray out;
            for (QJsonObject t : m_dmThreads) {
                // The last message is looked up when listing and put on a copy, so sending a
                // message needs no change to the thread. A thread without messages has no
                // last_message.
                const QJsonArray messages = m_dmMessages.value(t.value("id").toString());
                if (!messages.isEmpty())
                    t.insert("last_message", messages.last());
                out.append(t);
            }
            return Reply::json(200, out);
        });
        authed("POST", "/dms", [this](const Request &r) {
            const QJsonObject b = body(r);
            // The other person's name is stored as null because the request brings just an id. An
            // existing thread with that person isn't looked for, so asking twice makes two
            // threads.
            const QJsonObject t {{"id", newId("dm")}, {"org_id", b.value("org_id")},
                {"participant_ids", QJsonArray {"user-demo", b.value("participant_id")}},
                {"participant_names",
                    QJsonObject {{"user-demo", "Demo User"}, {b.value("participant_id").toString(), QJsonValue()}}},
                {"created_at", iso(now())}};
            m_dmThreads.append(t);
            return Reply::json(200, t);
        });
        authed("GET", "/dms/:id/messages",
            [this](const Request &r) { return Reply::json(200, m_dmMessages.value(r.param("id"))); });
        authed("POST", "/dms/:id/messages", [this](const Request &r) {
            QJsonObject m {{"id", newId("dm-msg")}, {"thread_id", r.param("id")}, {"sender_id", "user-demo"},
                {"sender_name", "Demo User"}, {"body", body(r).value("body")}, {"created_at", iso(now())}};
            // The reference to a recording is optional and left out unless it is a string, so the
            // client doesn't meet a null there.
            if (body(r).value("recording_ref_id").isString())
                m.insert("recording_ref_id", body(r).value("recording_ref_id"));
            QJsonArray list = m_dmMessages.value(r.param("id"));
            list.append(m);
            m_dmMessages.insert(r.param("id"), list);
            return Reply::json(200, m);
        });

        // workspaces
        authed("GET", "/orgs", [this](const Request &) {
            QJsonArray out;
            for (const QJsonObject &o : m_orgs)
                out.append(orgSummary(o));
            return Reply::json(200, out);
        });
        authed("POST", "/orgs", [this](const Request &r) {
            const QJsonObject o {{"id", newId("org")}, {"name", body(r).value("name")}, {"role", "owner"}};
            m_orgs.append(o);
            return Reply::json(200, orgSummary(o));
        });
        authed("GET", "/orgs/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_orgs, r.param("id"));
            if (i < 0)
                return Reply::error(404, QStringLiteral("Workspace not found"));
            QJsonObject detail = orgSummary(m_orgs.at(i));
            QJsonArray kept;
            // Members are the same fixed people for each workspace, and removed ones are filtered
            // out here. The key "org-acme/user-sam" hides Sam in that workspace alone.
            for (const QJsonValue &m : members()) {
                if (!m_removedMembers.contains(r.param("id") + '/' + m.toObject().value("user_id").toString()))
                    kept.append(m);
            }
            detail.insert("members", kept);
            detail.insert("invites", m_invites.value(r.param("id")));
            return Reply::json(200, detail);
        });
        authed("POST", "/orgs/:id/invites", [this](const Request &r) {
            const QJsonObject invite {{"id", newId("invite")}, {"email", body(r).value("email")},
                {"role", body(r).value("role")}, {"status", "pending"}};
            QJsonArray list = m_invites.value(r.param("id"));
            list.append(invite);
            m_invites.insert(r.param("id"), list);
            return Reply::json(200, invite);
        });
        authed("DELETE", "/orgs/:id/invites/:invite", [this](const Request &r) {
            removeFrom(m_invites, r.param("id"), r.param("invite"));
            return Reply::empty(204);
        });
        authed("DELETE", "/orgs/:id/members/:user", [this](const Request &r) {
            // Removal is a note in a set, not a change to a list, because members() builds its
            // list anew on each call.
            m_removedMembers.insert(r.param("id") + '/' + r.param("user"));
            return Reply::empty(204);
        });
        authed("GET", "/orgs/:id/analytics", [this](const Request &) {
            QJsonArray rows;
            for (const QJsonValue &m : members()) {
                // The figures are fixed and have to match the totals below: three members with 4
                // recordings, 135.5 minutes and 2 shared each make 12, 406.5 and 6. Changing the
                // members or a figure means changing the totals too.
                QJsonObject row = m.toObject();
                row.insert("recordings_total", 12);
                row.insert("recordings_month", 4);
                row.insert("minutes_month", 135.5);
                row.insert("shared_count", 2);
                row.insert("last_active", iso(now().addSecs(-5400)));
                rows.append(row);
            }
            return Reply::json(200,
                QJsonObject {{"members", rows},
                    {"totals",
                        QJsonObject {{"members", rows.size()}, {"recordings_month", 12}, {"minutes_month", 406.5},
                            {"shared_total", 6}}}});
        });

        // settings
        authed("GET", "/settings/privacy", [this](const Request &) { return Reply::json(200, m_privacy); });
        authed("PATCH", "/settings/privacy", [this](const Request &r) {
            const QJsonObject b = body(r);
            // Merges the sent settings into the stored ones, so a request may send just the one it
            // changes.
            for (auto it = b.begin(); it != b.end(); ++it)
                m_privacy.insert(it.key(), it.value());
            return Reply::json(200, m_privacy);
        });
        authed("GET", "/settings/vocabulary", [this](const Request &) {
            QJsonArray out;
            for (const QJsonObject &w : m_vocabulary)
                out.append(w);
            return Reply::json(200, out);
        });
        authed("POST", "/settings/vocabulary", [this](const Request &r) {
            // Words aren't compared with those already there, so adding one twice gives two
            // entries with different ids.
            const QJsonObject w {{"id", newId("word")}, {"word", body(r).value("word")}, {"created_at", iso(now())}};
            m_vocabulary.append(w);
            return Reply::json(200, w);
        });
        authed("DELETE", "/settings/vocabulary/:id", [this](const Request &r) {
            const qsizetype i = indexOf(m_vocabulary, r.param("id"));
            if (i >= 0)
                m_vocabulary.removeAt(i);
            return Reply::empty(204);
        });
        authed("GET", "/settings/integrations", [this](const Request &) {
            QJsonArray out;
            for (const QJsonObject &i : std::as_const(m_integrations))
                out.append(i);
            return Reply::json(200, out);
        });
        authed("PUT", "/settings/integrations/:kind", [this](const Request &r) {
            QJsonObject config = body(r);
            // take() also removes the flag from the settings, which keeps it out of the config
            // object built below. A missing flag counts as off.
            const bool enabled = config.take("enabled").toBool();
            QJsonObject shown;
            // Values are passed back as strings; one that isn't a string comes out empty.
            for (auto it = config.begin(); it != config.end(); ++it)
                shown.insert(it.key(), it.value().toString());
            const QJsonObject integration {{"kind", r.param("kind")}, {"enabled", enabled}, {"config", shown}};
            // One entry per kind: saving again replaces the earlier settings completely instead of
            // merging them.
            m_integrations.insert(r.param("kind"), integration);
            return Reply::json(200, integration);
        });
        authed("DELETE", "/settings/integrations/:kind", [this](const Request &r) {
            m_integrations.remove(r.param("kind"));
            return Reply::empty(204);
        });
        authed("GET", "/calendar/status", [this](const Request &) {
            return Reply::json(200, QJsonObject {{"configured", true}, {"connected", m_calendarConnected}});
        });
        authed("GET", "/calendar/connect", [this](const Request &) {
            // Asking for the address is already enough to connect. The page behind it is fixed
            // text and changes nothing, so a test doesn't have to open it.
            m_calendarConnected = true;
            return Reply::json(200, QJsonObject {{"url", m_fake.rootUrl().toString() + "/calendar-connected"}});
        });
        m_fake.rootAnswer("GET", "/calendar-connected",
            Reply::html(200, "<html><body>Calendar connected. You can close this page.</body></html>"));
        authed("DELETE", "/calendar/disconnect", [this](const Request &) {
            m_calendarConnected = false;
            return Reply::empty(204);
        });
        authed("GET", "/calendar/upcoming", [this](const Request &) {
            if (!m_calendarConnected)
                return Reply::json(200, QJsonArray {});
            // Worked out on each request, so the next meeting stays five minutes ahead however
            // long the demo runs.
            const QDateTime now = this->now();
            return Reply::json(200,
                QJsonArray {
                    QJsonObject {{"id", "meet-0"}, {"title", "Team standup"}, {"start", iso(now.addSecs(300))}},
                    QJsonObject {{"id", "meet-1"}, {"title", "Design review"}, {"start", iso(now.addSecs(3600))},
                        {"meeting_link", "https://meet.example.com/design-review"}},
                    QJsonObject {{"id", "meet-2"}, {"title", "1:1 with Sam"}, {"start", iso(now.addDays(1))}},
                });
        });
        // The update manifest at the host's root: the demo is always current.
        m_fake.rootAnswer("GET", "/mac-latest.json",
            Reply::json(200,
                QJsonObject {{"version", QCoreApplication::applicationVersion()},
                    {"url", "https://quillet.app/download"}, {"notes", ""}}));
    }

    // The third person has no name, so a client also meets a member it knows only by email. The
    // first uses the demo account's own address.
    QJsonArray members() const
    {
        return QJsonArray {
            QJsonObject {{"user_id", "user-demo"}, {"email", m_email}, {"name", "Demo User"}, {"role", "owner"}},
            QJsonObject {
                {"user_id", "user-sam"}, {"email", "sam@example.com"}, {"name", "Sam Rivera"}, {"role", "member"}},
            QJsonObject {{"user_id", "user-kim"}, {"email", "kim@example.com"}, {"role", "member"}},
        };
    }

    // Removes the entries with this id from the list under key. An unknown key or id isn't an
    // error, which is why the delete requests answer 204 either way.
    static void removeFrom(QHash<QString, QJsonArray> &lists, const QString &key, const QString &id)
    {
        QJsonArray list = lists.value(key);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Stepping back after a removal makes the loop look at the entry that moved into the
            // free place.
            if (list.at(i).toObject().value("id").toString() == id)
                list.removeAt(i--);
        }
        lists.insert(key, list);
    }

    // Finds an item by id in a list inside a stored object, lets edit change it and returns the
    // changed item. It serves the speakers and segments of a transcript and the action items of a
    // summary.
    static Reply editNested(QHash<QString, QJsonObject> &store, const QString &recordingId, const char *listKey,
        const QString &id, const std::function<void(QJsonObject &)> &edit)
    {
        if (!store.contains(recordingId))
            return Reply::error(404, QStringLiteral("Not found"));
        QJsonObject parent = store.value(recordingId);
        QJsonArray list = parent.value(QLatin1String(listKey)).toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QJsonObject item = list.at(i).toObject();
            if (item.value("id").toString() != id)
                continue;
            // edit works on a copy, because reading from Qt's JSON types gives values, not
            // references. The change therefore has to be written back at each level: item into
            // list, list into parent, parent into store. Leaving one out would lose the edit while
            // still answering 200.
            edit(item);
            list[i] = item;
            parent.insert(QLatin1String(listKey), list);
            store.insert(recordingId, parent);
            return Reply::json(200, item);
        }
        return Reply::error(404, QStringLiteral("Not found"));
    }

    // Not owned; handlers also ask it for its root address while serving requests, so it has to
    // stay alive with this object.
    FakeService &m_fake;
    QString m_email;
    QString m_password;
    QByteArray m_audio;
    // The tokens accepted right now, both those read from the sessions file and those issued
    // since.
    QSet<QString> m_tokens;
    QString m_sessionsFile;
    // Kept newest first by the code that adds to it. The list request and the choice of a
    // recording to quote both rely on that order.
    QList<QJsonObject> m_recordings;
    QList<QJsonObject> m_folders;
    QList<QJsonObject> m_orgs;
    QSet<QString> m_removedMembers; // "orgId/userId"
    QList<QJsonObject> m_vocabulary;
    // Stored with their messages, which the handlers strip from a copy for the list.
    QList<QJsonObject> m_threads;
    QList<QJsonObject> m_dmThreads;
    // Keyed by recording id. Having an entry is what makes a transcript available, whatever the
    // recording's status says.
    QHash<QString, QJsonObject> m_transcripts;
    QHash<QString, QJsonObject> m_summaries;
    QHash<QString, QJsonArray> m_comments;
    QHash<QString, QJsonArray> m_highlights;
    QHash<QString, QJsonArray> m_invites;
    // Keyed by thread id, oldest message first, since the thread list takes the last one as the
    // newest.
    QHash<QString, QJsonArray> m_dmMessages;
    // A sorted map, so integrations are listed by kind in a steady order.
    QMap<QString, QJsonObject> m_integrations;
    // When processing began, by recording id. An entry exists only while a recording is on its way
    // to "ready".
    QHash<QString, QDateTime> m_processingSince;
    QJsonObject m_privacy;
    bool m_calendarConnected = true;
    // Optional; when it is empty, now() uses the system time.
    std::function<QDateTime()> m_clock;
    // Zero means that upload replies aren't padded.
    qsizetype m_uploadAnswerBytes = 0;
};

DemoService::DemoService(FakeService &fake, Options options)
    : d(std::make_unique<Impl>(fake, std::move(options)))
{ }

// Defined here, where Impl is a complete type, because the unique_ptr has to be able to delete it.
DemoService::~DemoService() = default;

void DemoService::addLongMeeting()
{
    d->addLongMeeting();
}

void DemoService::addBulkRecordings(int count, int processing)
{
    d->addBulkRecordings(count, processing);
}

// Takes effect from the next upload; zero or less turns the padding off again.
void DemoService::setUploadAnswerBytes(qsizetype bytes)
{
    d->m_uploadAnswerBytes = bytes;
}

void DemoService::finishLiveRecording(const QString &id, double seconds, const QStringList &streamed)
{
    d->finishLiveRecording(id, seconds, streamed);
}

void DemoService::playLiveScript(FakeLiveSocket &live)
{
    // The full name is needed, since the member function hides the free one. The callback keeps
    // this, so the DemoService has to live as long as the socket can still report a finished
    // recording.
    quillet::test::playLiveScript(live, [this](const QString &id, double seconds, const QStringList &streamed) {
        d->finishLiveRecording(id, seconds, streamed);
    });
}

// Signs in without a request. It takes the same way as the login route, so the token is also
// written to the sessions file.
QString DemoService::issueToken()
{
    return d->tokenResponse().value("access_token").toString();
}
// Requests with an old token get 401 from now on, while a new sign-in works at once. The sessions
// file isn't rewritten, so a DemoService built on it later reads the old tokens back.
void DemoService::revokeSessions()
{
    d->m_tokens.clear();
}

QString DemoService::email() const
{
    return d->m_email;
}
QString DemoService::password() const
{
    return d->m_password;
}
// The live list, not a copy: changes show in the next reply. Whoever edits it has to keep it
// newest first, and statuses here are as of the last request that moved them on.
QList<QJsonObject> &DemoService::recordings()
{
    return d->m_recordings;
}
QList<QJsonObject> &DemoService::folders()
{
    return d->m_folders;
}
bool DemoService::calendarConnected() const
{
    return d->m_calendarConnected;
}
// Sets the same flag as the connect and disconnect requests, so a test can start from either state
// without making a request.
void DemoService::setCalendarConnected(bool connected)
{
    d->m_calendarConnected = connected;
}

// Gives a recording its standard content without processing it, for instance one of the bulk
// recordings. An unknown id does nothing. Content already there is replaced, and the status
// doesn't change.
void DemoService::makeContent(const QString &recordingId)
{
    for (const QJsonObject &r : d->m_recordings) {
        if (r.value("id").toString() == recordingId)
            d->makeContent(recordingId, r.value("title").toString(), r.value("use_case_type").toString());
    }
}

} // namespace quillet::test
