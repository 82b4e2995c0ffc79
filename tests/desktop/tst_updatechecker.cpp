/*
 * Runs ManifestUpdateChecker against a local fake service and checks what it publishes after each
 * answer: an offer, a failure or nothing. A Fixture starts the service, points the checker at it
 * and gives it a running version; a test then sets the reply for the manifest path and runs a
 * check, which returns once its coroutine has ended. The offer and the failure flag live in the
 * checker and the dismissed version in a settings file in a temporary directory, so they carry
 * over between checks of one fixture but not between fixtures. Slots ending in _data supply the
 * rows for the slot of the same name.
 */
#include "FakeService.h"
#include "core/Preferences.h"
#include "app/ManifestUpdateChecker.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;
using namespace std::chrono_literals;

namespace {

// Goes to rootAnswer() because the checker looks for the manifest at the root of the host, not
// below the path of the service's base URL; manifestAddress() covers how that address is derived.
const QString manifestPath = u"/mac-latest.json"_qs;

// Members are destroyed in reverse order, which matters here: the checker goes first, while the
// preferences and the network manager it was given still exist, and the settings file's directory
// goes after the preferences.
struct Fixture
{
    FakeService fake;
    QNetworkAccessManager nam;
    QTemporaryDir dir;
    Preferences preferences {dir.filePath(u"settings.ini"_qs)};
    ManifestUpdateChecker checker {preferences, &nam};

    // The default 1.4.0 lies below the 2.0 that most tests serve and above the 1.3 that must not
    // be offered.
    explicit Fixture(const QString &running = u"1.4.0"_qs)
    {
        // qFatal() ends the program. A QVERIFY would only return from the constructor, and the
        // test would go on without a service.
        if (!fake.start())
            qFatal("fake service did not start");
        checker.setServiceBaseUrl(fake.baseUrl());
        checker.setCurrentVersion(running);
    }
    // A later call replaces the reply for the checks that follow, so one fixture can play several
    // manifests in turn.
    void serve(Reply reply) { fake.rootAnswer("GET", manifestPath, std::move(reply)); }
    void serve(const QJsonObject &manifest) { serve(Reply::json(200, manifest)); }
    // The tests use two pairs of flags. True, false is a check nobody asked for: it passes over a
    // dismissed version and keeps a failure quiet. False, true is a requested one: it offers a
    // dismissed version again and reports a failure.
    void check(bool respectDismissed, bool reportFailure)
    {
        QCoro::waitFor(checker.check(respectDismissed, reportFailure));
    }
};

// The address is a JSON value rather than a string so that rows can also pass one of the wrong
// type, such as the number 7.
QJsonObject manifest(const QString &version, const QJsonValue &url = u"https://dl.quillet.app/quillet-2.0.deb"_qs)
{
    return {{u"version"_qs, version}, {u"url"_qs, url}};
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows run against version 1.4.0, so 2.0 counts as newer and the outcome depends on the
    // reply alone.
    void manifestAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("notes"); // of the offered version when it does not fail

        QJsonObject withNotes = manifest(u"2.0"_qs);
        withNotes.insert(u"notes"_qs, u"Faster uploads"_qs);
        QJsonObject nullNotes = manifest(u"2.0"_qs);
        nullNotes.insert(u"notes"_qs, QJsonValue::Null);
        QJsonObject numericNotes = manifest(u"2.0"_qs);
        numericNotes.insert(u"notes"_qs, 3);
        QJsonObject noVersion = manifest(u"2.0"_qs);
        noVersion.remove(u"version"_qs);

        QTest::newRow("no notes") << Reply::json(200, manifest(u"2.0"_qs)) << false << QString();
        QTest::newRow("null notes") << Reply::json(200, nullNotes) << false << QString();
        QTest::newRow("notes") << Reply::json(200, withNotes) << false << u"Faster uploads"_qs;
        // Notes may be absent or null, but a value of another type spoils the whole manifest:
        // nothing is offered although version and address are fine.
        QTest::newRow("numeric notes") << Reply::json(200, numericNotes) << true << QString();
        QTest::newRow("empty url") << Reply::json(200, manifest(u"2.0"_qs, u""_qs)) << true << QString();
        // The scheme decides: file and javascript addresses fail the check, while http is accepted
        // just as https is.
        QTest::newRow("url not a web address")
            << Reply::json(200, manifest(u"2.0"_qs, u"file:///usr/bin/xterm"_qs)) << true << QString();
        QTest::newRow("script address") << Reply::json(200, manifest(u"2.0"_qs, u"javascript:alert(1)"_qs)) << true
                                        << QString();
        QTest::newRow("plain http address")
            << Reply::json(200, manifest(u"2.0"_qs, u"http://dl.quillet.app/q.deb"_qs)) << false << QString();
        QTest::newRow("numeric url") << Reply::json(200, manifest(u"2.0"_qs, 7)) << true << QString();
        QTest::newRow("missing version") << Reply::json(200, noVersion) << true << QString();
        QTest::newRow("not JSON") << Reply::html(200, "<html>maintenance</html>") << true << QString();
        // The manifest has to be the top level of the JSON; the same object wrapped in an array is
        // refused.
        QTest::newRow("array") << Reply::json(200, QJsonArray {manifest(u"2.0"_qs)}) << true << QString();
        QTest::newRow("404") << Reply::error(404, u"Not Found"_qs) << true << QString();
        // The body is a valid manifest here and in the 201 row, so only the status can make the
        // check fail: success means 200, not any 2xx.
        QTest::newRow("500") << Reply::json(500, manifest(u"2.0"_qs)) << true << QString();
        QTest::newRow("201") << Reply::json(201, manifest(u"2.0"_qs)) << true << QString();
        QTest::newRow("dropped") << Reply::drop() << true << QString();
        // A manifest is a few lines; an answer far longer is no manifest and is not read whole.
        QJsonObject longNotes = manifest(u"2.0"_qs);
        // These 61,440 characters must come through in full, so the limit has to stay above them
        // plus the rest of the manifest.
        longNotes.insert(u"notes"_qs, QString(60 * 1024, u'n'));
        QJsonObject tooLong = manifest(u"2.0"_qs);
        // The notes alone fill the limit, so the braces and the other keys push the body over it.
        tooLong.insert(u"notes"_qs, QString(ManifestUpdateChecker::maxManifestBytes, u'n'));
        QTest::newRow("long notes") << Reply::json(200, longNotes) << false << QString(60 * 1024, u'n');
        QTest::newRow("longer than any manifest") << Reply::json(200, tooLong) << true << QString();
        QTest::newRow("cut short") << Reply::dropMidBody(200, QJsonDocument(manifest(u"2.0"_qs)).toJson(), 12) << true
                                   << QString();
    }

    void manifestAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, fails);
        QFETCH(QString, notes);
        // Each reply is tried unrequested and requested, with a new fixture each time so that
        // neither run sees the other's offer or failure.
        for (const bool requested : {false, true}) {
            Fixture f;
            f.serve(reply);
            f.check(!requested, requested);
            // A failure is recorded only for a requested check: after a 404 the first pass leaves
            // the flag false and the second sets it.
            QCOMPARE(f.checker.lastCheckFailed(), fails && requested);
            QVERIFY(!f.checker.isChecking());
            // The time of the check is set whether it succeeded or failed.
            QVERIFY(f.checker.lastCheckedAt().isValid());
            QCOMPARE(f.checker.available(), !fails);
            if (!fails) {
                // The comparison of available() above leaves the test on a mismatch, so offer()
                // holds a value here.
                QCOMPARE(f.checker.offer()->version, u"2.0"_qs);
                QCOMPARE(f.checker.availableUrl().scheme().startsWith(u"http"), true);
                QCOMPARE(f.checker.offer()->notes, notes);
            }
            const Request request = f.fake.lastRequest();
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.rawPath, QByteArray("/mac-latest.json"));
            // The manifest is fetched without credentials.
            QVERIFY(!request.hasHeader("Authorization"));
        }
    }

    // Versions are split at the dots and compared part by part as numbers, with absent parts
    // counting 0. So 1.10 beats 1.4.0 because 10 is above 4, and 1.4 equals 1.4.0.
    void isNewer_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.4 vs 1.4.0") << u"1.4"_qs << u"1.4.0"_qs << false;
        QTest::newRow("1.10 vs 1.4.0") << u"1.10"_qs << u"1.4.0"_qs << true;
        QTest::newRow("1.2.10 vs 1.2.9") << u"1.2.10"_qs << u"1.2.9"_qs << true;
        QTest::newRow("1.3 vs 1.2.9") << u"1.3"_qs << u"1.2.9"_qs << true;
        QTest::newRow("older") << u"1.2.9"_qs << u"1.3"_qs << false;
        QTest::newRow("1..2 is 1.2") << u"1..2"_qs << u"1.2"_qs << false;
        // This row shows that an empty part is skipped and not read as 0: as 1.2 the candidate
        // beats 1.1.9, as 1.0.2 it would lose.
        QTest::newRow("1..2 vs 1.1.9") << u"1..2"_qs << u"1.1.9"_qs << true;
        // A part that is not wholly a number counts 0, not its leading digits: 2-beta becomes 0
        // and loses to 1.0. Against an empty version it is 0 against 0, which is not newer.
        QTest::newRow("2-beta counts 0") << u"2-beta"_qs << u"1.0"_qs << false;
        QTest::newRow("2-beta vs nothing") << u"2-beta"_qs << u""_qs << false;
        // One more than the largest signed 64-bit number does not fit, so the part counts 0 and
        // 1.0 loses to 1.1. The next row holds the largest value that still fits.
        QTest::newRow("overflow counts 0") << u"1.9223372036854775808"_qs << u"1.1"_qs << false;
        QTest::newRow("largest part") << u"1.9223372036854775807"_qs << u"1.1"_qs << true;
        // A sign is part of the number: +2 reads as 2, and -1 in the next row is below 0. A
        // leading space, by contrast, makes the part count 0.
        QTest::newRow("signed parts") << u"+2"_qs << u"1"_qs << true;
        QTest::newRow("negative part") << u"1.-1"_qs << u"1.0"_qs << false;
        QTest::newRow("space counts 0") << u" 2"_qs << u"1"_qs << false;
        QTest::newRow("anything over 0.0.0") << u"0.0.1"_qs << u"0.0.0"_qs << true;
    }

    void isNewer()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(ManifestUpdateChecker::isNewer(candidate, current), newer);
    }

    // The version is judged first: 1.4 equals the running 1.4.0, so the empty address, which fails
    // a newer manifest in manifestAnswers(), is neither a failure nor an offer.
    void notNewerPublishesNothing()
    {
        Fixture f;
        f.serve(manifest(u"1.4"_qs, u""_qs)); // the address is not even read
        f.check(false, true);
        QVERIFY(!f.checker.available());
        QVERIFY(!f.checker.lastCheckFailed());

        // A version found earlier stays on offer when a later manifest names an older one.
        f.serve(manifest(u"2.0"_qs));
        f.check(true, false);
        f.serve(manifest(u"1.3"_qs));
        f.check(true, false);
        QCOMPARE(f.checker.offer()->version, u"2.0"_qs);
        // …and when a later requested check fails.
        f.serve(Reply::error(500, u"down"_qs));
        f.check(false, true);
        // The failure flag and the offer are independent: both can be set at once.
        QVERIFY(f.checker.lastCheckFailed());
        QCOMPARE(f.checker.offer()->version, u"2.0"_qs);
    }

    void dismissedVersionIsOfferedOnlyOnRequest()
    {
        Fixture f;
        f.serve(manifest(u"2.0"_qs));
        f.check(true, false);
        QVERIFY(f.checker.available());
        // Dismissing withdraws the offer and stores its version text in the preferences, where the
        // next check finds it.
        f.checker.dismiss();
        QVERIFY(!f.checker.available());
        QCOMPARE(f.preferences.string(ManifestUpdateChecker::dismissedKey), u"2.0"_qs);

        f.check(true, false);
        QVERIFY(!f.checker.available());

        f.check(false, true);
        QCOMPARE(f.checker.offer()->version, u"2.0"_qs);
        // A requested check also forgets the dismissal, not only overrides it once.
        QVERIFY(!f.preferences.contains(ManifestUpdateChecker::dismissedKey));

        // The comparison is by text: 2.0.0 is offered although 2.0 was dismissed.
        f.checker.dismiss();
        // isNewer() would call 2.0.0 and 2.0 equal, so only the text comparison tells them apart.
        f.serve(manifest(u"2.0.0"_qs));
        f.check(true, false);
        QCOMPARE(f.checker.offer()->version, u"2.0.0"_qs);
    }

    // The time-out bounds the whole check: a manifest that never comes, or one
    // that trickles in (never silent long enough for a transfer time-out),
    // fails the check, and the next check runs.
    void slowManifestsTimeOut_data()
    {
        QTest::addColumn<Reply>("reply");
        QJsonObject padded = manifest(u"2.0"_qs);
        // The padding makes the body last: sent in pieces of 4 bytes every 20 ms, more than 2000
        // bytes need about 10 s, far beyond the time-out.
        padded.insert(u"notes"_qs, QString(2000, u'n'));
        QTest::newRow("stalled") << Reply::stall();
        QTest::newRow("trickling") << Reply::json(200, padded).trickle(4, 20ms);
    }

    void slowManifestsTimeOut()
    {
        QFETCH(Reply, reply);
        Fixture f;
        f.checker.setRequestTimeout(300ms);
        f.serve(reply);
        QElapsedTimer clock;
        clock.start();
        f.check(false, true);
        QVERIFY(f.checker.lastCheckFailed());
        // The bound is loose enough for a slow machine, yet well below the time the trickling body
        // would need to arrive.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!f.checker.isChecking());

        // The check that timed out must leave nothing behind that blocks this one, and success has
        // to clear its failure.
        f.serve(manifest(u"2.0"_qs));
        f.check(false, true);
        QVERIFY(!f.checker.lastCheckFailed());
        QVERIFY(f.checker.available());
    }

    void checkEndsWithItsChecker()
    {
        // A checker with its own network access, going away mid-check (as at
        // quit): the check ends instead of waiting for an answer forever.
        Fixture f;
        f.serve(Reply::stall());
        auto checker = std::make_unique<ManifestUpdateChecker>(f.preferences);
        checker->setServiceBaseUrl(f.fake.baseUrl());
        checker->setCurrentVersion(u"1.4.0"_qs);
        QCoro::Task<void> check = checker->check(false, true);
        // Makes sure the request is really under way, so that the checker is destroyed in the
        // middle of a check and not before it began.
        QVERIFY(f.fake.waitForRequests(1));
        QVERIFY(!check.isReady());
        checker.reset();
        // No event loop runs between the reset and this line, so destroying the checker has to
        // finish the task itself, not leave that to a later event.
        QVERIFY(check.isReady());
    }

    // Scheme, host and port are kept while path and query are replaced. A base without a host
    // yields no address.
    void manifestAddress_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QUrl>("manifest");
        QTest::newRow("service") << QUrl(u"https://api.quillet.app/api"_qs)
                                 << QUrl(u"https://api.quillet.app/mac-latest.json"_qs);
        QTest::newRow("port and query") << QUrl(u"http://127.0.0.1:8123/api/?x=1"_qs)
                                        << QUrl(u"http://127.0.0.1:8123/mac-latest.json"_qs);
        QTest::newRow("relative") << QUrl(u"/api"_qs) << QUrl();
    }

    void manifestAddress()
    {
        QFETCH(QUrl, base);
        QFETCH(QUrl, manifest);
        // Turns a missing result into an empty QUrl, which is what the relative row expects.
        QCOMPARE(ManifestUpdateChecker::manifestURL(base).value_or(QUrl()), manifest);
    }

    void periodicChecksRepeatAndRestart()
    {
        Fixture f;
        f.serve(manifest(u"1.0"_qs));
        f.checker.setPeriodicInterval(30ms);
        f.checker.startPeriodicChecks();
        f.checker.startPeriodicChecks(); // restarts the timer: still one timer
        // Five requests can only come from a timer that repeats; two single shots would stop at
        // two.
        QVERIFY(f.fake.waitForRequests(5));
        QVERIFY(!f.checker.lastCheckFailed());
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
