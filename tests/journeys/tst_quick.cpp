// Journeys through quick recordings made with the hot key: a press right
// after a stop, an upload the service refuses for a while or for good, and a
// session the service refuses while a recording runs.
#include "Journey.h"
#include "NotificationReceiver.h"
#include "TestTime.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

/// Super+Shift+R, pressed `times` in a row as the user would, whatever window is in front.
void pressHotKey(int times = 1)
{
    QStringList args {u"key"_s, u"--delay"_s, u"40"_s};
    for (int i = 0; i < times; ++i)
        args << u"super+shift+r"_s;
    QProcess p;
    p.start(u"xdotool"_s, args);
    QVERIFY2(p.waitForFinished(within(10000)), "xdotool did not finish");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

/// The title the service was given for the newest recording made.
QString newestTitle(const Journey &j)
{
    const QList<Request> created = j.received("POST", u"/recordings"_s);
    return created.isEmpty() ? QString() : created.constLast().json().toObject().value(u"title"_s).toString();
}

/// The audio uploads the service received, in order.
QList<Request> uploads(const Journey &j)
{
    QList<Request> out;
    for (const Request &r : j.fake.requests()) {
        if (r.method == "POST" && r.apiPath().startsWith("/recordings/") && r.apiPath().endsWith("/upload"))
            out.append(r);
    }
    return out;
}

/// Where among the requests the service received is the `nth` (from 1) with
/// this method and path below /api; -1 while it has not come.
qsizetype indexOf(const Journey &j, const QByteArray &method, const QByteArray &path, int nth = 1)
{
    const QList<Request> &all = j.fake.requests();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).method == method && all.at(i).apiPath() == path && --nth == 0)
            return i;
    }
    return -1;
}

/// The loads of the library's list the service received between the requests at `from` and `to`.
qsizetype listLoadsBetween(const Journey &j, qsizetype from, qsizetype to)
{
    const QList<Request> &all = j.fake.requests();
    qsizetype loads = 0;
    for (qsizetype i = from + 1; i < to; ++i)
        loads += all.at(i).method == "GET" && all.at(i).apiPath() == "/recordings";
    return loads;
}

/// A quick recording started with the hot key, a few seconds long.
void recordWithHotKey(const Journey &j)
{
    pressHotKey();
    QVERIFY2(j.waitForText(u"Recording…"_s, 20000), "the hot key started no recording");
    // The banner's time ("m:ss"); empty while it shows none.
    const auto shown = [&j] {
        const QQuickItem *elapsed = j.named(u"elapsed"_s);
        return elapsed ? elapsed->property("text").toString() : QString();
    };
    // At least two seconds rather than "0:02" itself: on a busy machine a
    // wait may look only now and then, and a second is soon past.
    const auto seconds = [](const QString &time) {
        const QStringList parts = time.split(u':');
        return parts.size() == 2 ? parts.at(0).toInt() * 60 + parts.at(1).toInt() : -1;
    };
    if (!Journey::waitFor([&] { return seconds(shown()) >= 2; }, 20000)) {
        const QString time = shown();
        QFAIL(qPrintable(u"the recording's time never reached 0:02: "_s + (time.isEmpty() ? u"no banner"_s : time)));
    }
}

/// A quick recording made with the hot key and stopped with it, up to its
/// upload: the service then holds `uploaded` uploads in all.
void recordUntilUploaded(const Journey &j, qsizetype uploaded = 1)
{
    recordWithHotKey(j);
    if (QTest::currentTestFailed())
        return;
    pressHotKey();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(Journey::waitFor([&] { return uploads(j).size() == uploaded; }, 30000), "no upload was tried");
}

} // namespace

class QuickJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hotKeyRightAfterAStopIsDropped();
    void listLoadsAfterAnUpload();
    void refusedUploadIsAnnouncedAndRetried();
    void oversizedUploadIsListedAsNotUploaded();
    void refusedSessionWaitsForTheRecordingToEnd();
};

// The hot key stops a recording and, pressed again at once, does nothing:
// the recording goes up and is processed, and no other starts. Once it is
// done, the next press records again.
void QuickJourneys::hotKeyRightAfterAStopIsDropped()
{
    QElapsedTimer clock;
    clock.start();
    NotificationReceiver notifications(clock);
    QVERIFY(notifications.owned());
    Journey j;
    j.launch();
    recordWithHotKey(j);
    if (QTest::currentTestFailed())
        return;

    pressHotKey(2);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(Journey::waitFor([&] { return uploads(j).size() == 1; }, 30000), "the recording never went up");
    const QString first = newestTitle(j);
    QVERIFY2(Journey::waitFor([&] { return !notifications.titled(u"Recording ready"_s).isEmpty(); }, 30000),
        "the recording was never announced");
    QCOMPARE(notifications.titled(u"Recording ready"_s).constFirst().body, first);
    QVERIFY2(!j.textItem(u"Recording…"_s), "the second press started a recording");
    QCOMPARE(j.received("POST", u"/recordings"_s).size(), 1);

    recordUntilUploaded(j, 2);
    if (QTest::currentTestFailed())
        return;
    const QList<Request> sent = uploads(j);
    QVERIFY(sent.at(0).apiPath() != sent.at(1).apiPath());
    QCOMPARE(j.received("POST", u"/recordings"_s).size(), 2);
    QVERIFY(j.waitForNoText(u"Recording…"_s));
}

// The library's list is loaded when a quick recording has gone up, and again
// with each answer of the recording's status.
void QuickJourneys::listLoadsAfterAnUpload()
{
    Journey j;
    j.launch();
    recordUntilUploaded(j);
    if (QTest::currentTestFailed())
        return;
    const QByteArray recording = uploads(j).constFirst().apiPath().chopped(int(qstrlen("/upload")));
    // The status asked for a second time, well after the first answer came.
    QVERIFY2(Journey::waitFor([&] { return indexOf(j, "GET", recording + "/status", 2) >= 0; }, 30000),
        "the recording's status was not followed");
    const qsizetype processed = indexOf(j, "POST", recording + "/process");
    QVERIFY(processed >= 0);
    QCOMPARE(listLoadsBetween(j, processed, indexOf(j, "GET", recording + "/status", 2)), 2);
}

// The service refuses the audio of a quick recording. The main window says so
// with the service's reason (no notification does), the library shows the
// recording waiting to upload, and the upload is tried again in the session.
void QuickJourneys::refusedUploadIsAnnouncedAndRetried()
{
    QElapsedTimer clock;
    clock.start();
    NotificationReceiver notifications(clock);
    QVERIFY(notifications.owned());
    Journey j;
    j.fake.answerOnce("POST", u"/recordings/:id/upload"_s, Reply::error(500, u"Storage is unavailable."_s));
    j.launch();
    recordUntilUploaded(j);
    if (QTest::currentTestFailed())
        return;
    const QString title = newestTitle(j);
    QVERIFY(!title.isEmpty());

    const QString headline = u"Couldn’t upload “%1”"_s.arg(title);
    QVERIFY2(j.waitForText(headline, 10000), "the main window says nothing of the failed upload");
    QQuickItem *reason = j.textItem(u"Storage is unavailable."_s, true);
    QVERIFY2(reason && reason->window() == j.window(), "the main window does not give the reason");

    // The library lists it as waiting for its audio, not as being processed.
    QVERIFY2(Journey::waitFor([&] { return j.cardStatus(title) == u"Waiting to upload"; }, 15000),
        qPrintable(u"the library's card says \"%1\""_s.arg(j.cardStatus(title))));

    // Half a minute later it goes up by itself, and the service processes it.
    QVERIFY2(Journey::waitFor([&] { return uploads(j).size() == 2; }, 60000), "the upload was never tried again");
    QCOMPARE(uploads(j).constLast().apiPath(), uploads(j).constFirst().apiPath());
    QVERIFY(j.waitForNoText(headline, 10000));
    QVERIFY2(Journey::waitFor([&] { return j.cardStatus(title) == u"Ready"; }, 30000),
        qPrintable(u"the library's card says \"%1\""_s.arg(j.cardStatus(title))));
    QCOMPARE(j.received("POST", u"/recordings"_s).size(), 1);
    // Half a minute on, the failed upload was told by the main window alone.
    QVERIFY(notifications.titled(u"Recording not uploaded yet"_s).isEmpty());
    QVERIFY(notifications.titled(u"Recording not uploaded"_s).isEmpty());
}

// The service refuses the audio of a quick recording as larger than the plan
// allows: no retry is made, and the main window and the library both say so.
// The library's card does not claim the recording waits to upload.
void QuickJourneys::oversizedUploadIsListedAsNotUploaded()
{
    Journey j;
    j.fake.answer("POST", u"/recordings/:id/upload"_s, Reply::empty(413));
    j.launch();
    recordUntilUploaded(j);
    if (QTest::currentTestFailed())
        return;
    const QString title = newestTitle(j);
    QVERIFY(!title.isEmpty());

    QVERIFY2(j.waitForText(u"Couldn’t upload “%1”"_s.arg(title), 10000), "the main window says nothing of the refusal");
    QVERIFY2(
        j.waitForText(u"won’t be uploaded again automatically."_s, 5000, true), "the main window promises another try");
    QVERIFY2(Journey::waitFor([&] { return j.cardStatus(title) == u"Not uploaded"; }, 15000),
        qPrintable(u"the library's card says \"%1\""_s.arg(j.cardStatus(title))));
    QCOMPARE(uploads(j).size(), 1);
}

// The service ends the session while a quick recording runs. Nothing stops:
// the main window stays and the recording goes on to the user's stop. Then
// sign-in comes, and once signed in again the audio goes up, once.
void QuickJourneys::refusedSessionWaitsForTheRecordingToEnd()
{
    Journey j;
    j.launch();
    recordWithHotKey(j);
    if (QTest::currentTestFailed())
        return;

    j.demo.revokeSessions();
    const qsizetype before = j.fake.requestCount();
    j.goTo(u"Settings"_s);
    // The settings screen asks the service, which refuses the session.
    QVERIFY2(Journey::waitFor(
                 [&] {
                     const QList<Request> &all = j.fake.requests();
                     for (qsizetype i = before; i < all.size(); ++i) {
                         if (all.at(i).hasHeader("Authorization"))
                             return true;
                     }
                     return false;
                 },
                 10000),
        "the settings screen asked nothing of the service");
    // Seconds later the recording still runs in the main window.
    QVERIFY2(j.waitForText(u"0:06"_s, 20000), "the recording stopped when the session was refused");
    QVERIFY(j.textItem(u"Recording…"_s));
    QVERIFY(j.named(u"sections"_s));
    QVERIFY2(!j.textItem(u"I already have an account"_s), "sign-in came while the recording ran");

    pressHotKey();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(j.waitForText(u"I already have an account"_s, 20000), "sign-in never came after the recording");
    // Its upload is refused, and the audio kept.
    QVERIFY2(Journey::waitFor([&] { return !j.received("POST", u"/recordings"_s).isEmpty(); }, 10000),
        "the recording was never offered to the service");
    QVERIFY(uploads(j).isEmpty());
    const QString title = newestTitle(j);
    QVERIFY(!title.isEmpty());

    // The welcome screen slides in; a press while it moves misses.
    QVERIFY(Journey::comesToRest(j.textItem(u"I already have an account"_s)));
    j.clickText(u"I already have an account"_s);
    QVERIFY(Journey::waitFor([&] { return j.named(u"emailField"_s) != nullptr; }));
    QVERIFY(Journey::comesToRest(j.named(u"emailField"_s)));
    j.clickNamed(u"emailField"_s);
    j.type(j.demo.email());
    j.clickNamed(u"passwordField"_s);
    j.type(j.demo.password());
    j.clickNamed(u"submitButton"_s);
    QVERIFY2(Journey::waitFor([&] { return j.named(u"sections"_s) != nullptr; }, 15000), "signing in again failed");

    // The kept audio goes up by itself once its first try's back-off is over, and is processed.
    QVERIFY2(Journey::waitFor([&] { return uploads(j).size() == 1; }, 60000), "the recording never went up");
    QVERIFY2(Journey::waitFor([&] { return j.cardStatus(title) == u"Ready"; }, 30000),
        qPrintable(u"the library's card says \"%1\""_s.arg(j.cardStatus(title))));
    QCOMPARE(uploads(j).size(), 1);
    const QList<Request> sent = uploads(j);
    QVERIFY(sent.constFirst().hasHeader("Authorization"));
}

QUILLET_JOURNEY_MAIN(QuickJourneys)
#include "tst_quick.moc"
