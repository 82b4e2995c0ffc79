#pragma once

// DemoService: a seeded, stateful demo account on a FakeService. Recordings,
// folders, transcripts, highlights, Ask threads, messages, workspaces and
// settings live in memory and change as the app changes them, so a whole
// session can be driven against it. quillet-devservice serves it; journeys
// through the real app start from it and script the misbehaviour they need on
// top (the fake's most recent route wins).

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quillet::test {

class FakeLiveSocket;
class FakeService;

class DemoService
{
public:
    struct Options
    {
        QString email = QStringLiteral("demo@quillet.app");
        QString password = QStringLiteral("demo-password");
        /// Keeps the issued session tokens across restarts; empty: kept in memory only.
        QString sessionsFile;
        /// The service's time (dates it writes, processing that advances); the system clock when empty.
        std::function<QDateTime()> clock;
    };

    DemoService(FakeService &fake, Options options);
    ~DemoService();
    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    /// Adds the long recording, Ask conversation and message thread, newest of all.
    void addLongMeeting();
    /// Adds `count` recordings older than every other, as a big account
    /// holds them: ids "rec-bulk-<n>", titles from a few common words. The
    /// `processing` newest of them are being transcribed and stay so; the
    /// rest are ready.
    void addBulkRecordings(int count, int processing = 0);
    /// From now on the upload's answer carries at least this many bytes (the
    /// recording plus a key the client does not know); 0: the recording alone.
    void setUploadAnswerBytes(qsizetype bytes);
    /// A live recording's audio has all arrived: the recording holds that much
    /// and goes through processing to ready, its transcript the one streamed.
    void finishLiveRecording(const QString &id, double seconds, const QStringList &streamed);
    /// Live recordings on `live`: one scripted sentence for every chunk of
    /// audio, and "done" when the client says it is done.
    void playLiveScript(FakeLiveSocket &live);

    /// A session token the service accepts, as a sign-in would issue it.
    [[nodiscard]] QString issueToken();
    /// Every token issued so far is refused from now on (401), as when the
    /// service ends the sessions; a later sign-in issues a new one.
    void revokeSessions();
    [[nodiscard]] QString email() const;
    [[nodiscard]] QString password() const;

    /// The account's recordings, newest first, as the service lists them; a
    /// test may add, remove or change them.
    [[nodiscard]] QList<QJsonObject> &recordings();
    /// A ready recording's transcript, summary and empty highlights, made as the seed's are.
    void makeContent(const QString &recordingId);
    /// The account's folders.
    [[nodiscard]] QList<QJsonObject> &folders();
    /// Whether a calendar is connected (GET /calendar/status, /calendar/upcoming).
    [[nodiscard]] bool calendarConnected() const;
    void setCalendarConnected(bool connected);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quillet::test
