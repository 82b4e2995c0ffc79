/*
 * These tests drive a MeetingDetector over a scripted window list and check which meetings it
 * finds, offers, remembers and forgets. Most of them build a DetectorRig, set the list with
 * show(), run polls by hand, and compare what the two callbacks recorded in offered and
 * liveReports. Whether a window is shown before or after start() matters, because start() takes
 * the meetings already on screen as handled and later ones are offered. Title parsing and the end
 * tracker are tested separately through data tables, without a rig.
 */
#include "meetings/MeetingDetector.h"
#include "meetings/MeetingSignatures.h"
#include "meetings/MeetingWindowSource.h"
#include "core/Preferences.h"
#include "StallWatch.h"

#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace quillet;

namespace {

/// A window list that takes half a second to read, as a slow X server would.
class SlowWindowSource : public FakeWindowSource
{
public:
    // Blocks its calling thread, then returns the list as it stands after the sleep. A read made
    // on the interface thread would therefore show up as a stall of about 500 ms.
    std::optional<QList<OwnedWindow>> windows() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return FakeWindowSource::windows();
    }
};

// Members are initialised in declaration order: prefs needs the path from dir, and detector needs
// windows and prefs. Moving detector above them would hand it objects that do not exist yet.
struct DetectorRig
{
    // Each rig has its own settings file in a fresh directory, so no stored value carries over
    // from another test or from the user's own settings.
    QTemporaryDir dir;
    Preferences prefs {dir.filePath(QStringLiteral("settings.ini"))};
    // Shared with the detector, so a test can change the list after the detector has been built.
    std::shared_ptr<FakeWindowSource> windows;
    MeetingDetector detector;
    QStringList offered; // meeting keys, in offer order
    QList<QSet<QString>> liveReports;
    // The answer onDetect gives. With false the meeting counts as refused and comes up again at
    // the next poll.
    bool take = true;

    // The detector is built from the member, not from the parameter, which is already moved from
    // by then. A source of a derived class works because windows() is virtual.
    explicit DetectorRig(std::shared_ptr<FakeWindowSource> source = std::make_shared<FakeWindowSource>())
        : windows(std::move(source))
        , detector(windows, prefs)
    {
        // An hour outlasts any test here, so no timer poll can disturb the exact counts.
        detector.setPollInterval(std::chrono::hours(1)); // polls are driven by hand
        // The key is recorded before the answer is given, so refused offers are counted too.
        detector.onDetect = [this](const MeetingCandidate &c) {
            offered << c.key;
            return take;
        };
        detector.onLiveMeetingsChanged = [this](const QSet<QString> &live) { liveReports << live; };
    }
    void show(QList<OwnedWindow> list) { windows->show(std::move(list)); }
    // No list at all, which is a different input from the empty list that show({}) gives.
    void hideWindowList() { windows->show(std::nullopt); }
    // Turns the event loop until the poll has finished, so its callbacks have run and the records
    // can be compared straight away.
    void poll() { QCoro::waitFor(detector.pollNow()); }
};

OwnedWindow zoomWindow()
{
    return {10, QStringLiteral("Zoom"), QStringLiteral("Zoom Meeting")};
}
OwnedWindow teamsWindow(const QString &name)
{
    return {20, QStringLiteral("teams-for-linux"), name + QStringLiteral(" | Microsoft Teams")};
}
// A key is the window's identity, a bar and the derived meeting name. The name is the fixed "Zoom
// meeting", not the title "Zoom Meeting", so a webinar window of the same identity would share
// this key.
const QString zoomKey = QStringLiteral("Zoom|Zoom meeting");

} // namespace

class MeetingDetectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs titles() once for each row here, pairing the two by the _data suffix.
    void titles_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("meeting"); // empty: no meeting

        QTest::newRow("zoom meeting") << "us.zoom.xos"
                                      << "Zoom Meeting"
                                      << "Zoom meeting";
        // Spaces and tabs around a Zoom title are ignored, but the next rows show that its case is
        // not.
        QTest::newRow("zoom padded") << "zoom"
                                     << "  Zoom Meeting\t"
                                     << "Zoom meeting";
        QTest::newRow("zoom webinar") << "Zoom"
                                      << "Zoom Webinar"
                                      << "Zoom meeting";
        QTest::newRow("zoom lower case") << "Zoom"
                                         << "zoom meeting"
                                         << "";
        QTest::newRow("zoom home") << "Zoom"
                                   << "Zoom"
                                   << "";
        QTest::newRow("teams pane") << "teams-for-linux"
                                    << "Chat | Microsoft Teams"
                                    << "";
        // Once the product name is removed, the rest is trimmed before it is compared with the
        // pane names, so " Calendar " still counts as a pane.
        QTest::newRow("teams pane padded") << "teams"
                                           << " Calendar  | Microsoft Teams"
                                           << "";
        QTest::newRow("teams meeting") << "com.microsoft.teams2"
                                       << "Meeting with Sales | Microsoft Teams"
                                       << "Meeting with Sales";
        QTest::newRow("teams calling") << "teams-for-linux"
                                       << "Calling Support | Microsoft Teams"
                                       << "Calling Support";
        // A name left over is not enough: "Weekly sync" has none of the words, such as "Meeting"
        // or "Calling", that mark a call.
        QTest::newRow("teams no keyword") << "teams-for-linux"
                                          << "Weekly sync | Microsoft Teams"
                                          << "";
        QTest::newRow("teams bare") << "teams-for-linux"
                                    << "Microsoft Teams meeting"
                                    << "meeting";
        // Removing the product name depends on case, so this title stays whole. The word "huddle"
        // still makes it a meeting.
        QTest::newRow("teams lower-case name kept") << "teams-for-linux"
                                                    << "huddle | microsoft teams"
                                                    << "huddle | microsoft teams";
        // Removing " | Microsoft Teams" leaves "Microsoft Teams", and removing that leaves
        // nothing, so there is no meeting.
        QTest::newRow("teams name only") << "teams-for-linux"
                                         << "Microsoft Teams | Microsoft Teams"
                                         << "";
        // The name goes at both ends and the remaining spaces are trimmed, which leaves "huddle".
        QTest::newRow("teams both removals") << "teams-for-linux"
                                             << "Microsoft Teams huddle  Microsoft Teams"
                                             << "huddle";
        QTest::newRow("webex") << "webex"
                               << "Webex Meetings"
                               << "Webex meeting";
        QTest::newRow("webex alone") << "webex"
                                     << "Webex"
                                     << "";
        // The result is a fixed name, so the person in the title does not reach the key.
        QTest::newRow("slack huddle any case") << "slack"
                                               << "HUDDLE with Ana"
                                               << "Slack huddle";
        QTest::newRow("slack class") << "Slack"
                                     << "Huddle"
                                     << "Slack huddle";
        QTest::newRow("meet en dash") << "google-chrome"
                                      << "Meet \u2013 abc-defg-hij - Google Chrome"
                                      << "Google Meet";
        QTest::newRow("meet hyphen") << "firefox"
                                     << "Meet - abc-defg-hij"
                                     << "Google Meet";
        // Unlike Zoom titles, this one is not trimmed first: "Meet" has to be the very first word,
        // with no space before it.
        QTest::newRow("meet leading space") << "firefox"
                                            << " Meet - abc"
                                            << "";
        QTest::newRow("meet lower case") << "firefox"
                                         << "meet - abc"
                                         << "";
        // The full product name matches in any position and in lower case, while the short "Meet"
        // form does neither.
        QTest::newRow("google meet anywhere") << "com.apple.Safari"
                                              << "x google meet y"
                                              << "Google Meet";
        // The identity decides which titles count, so a browser showing a Zoom title gives no
        // meeting.
        QTest::newRow("browser shows zoom") << "com.apple.Safari"
                                            << "Zoom Meeting"
                                            << "";
        QTest::newRow("unknown application") << "gedit"
                                             << "Zoom Meeting"
                                             << "";
    }
    void titles()
    {
        QFETCH(QString, identity);
        QFETCH(QString, title);
        QFETCH(QString, meeting);
        const MeetingSignature *signature = MeetingSignature::forIdentity(identity);
        const auto derived = signature ? signature->meetingName(title) : std::nullopt;
        // An unknown identity and a title without a meeting both end as an empty string, so a row
        // cannot tell the two apart.
        QCOMPARE(derived.value_or(QString()), meeting);
    }

    void scanKeepsTitledWindowsOfKnownApplications()
    {
        DetectorRig rig;
        // Untitled, unnamed and unknown windows are left out.
        rig.show({{1, QStringLiteral("Zoom"), QString()}, {2, QString(), QStringLiteral("Zoom Meeting")},
            {3, QStringLiteral("gedit"), QStringLiteral("Huddle")}, teamsWindow(QStringLiteral("Meeting with A")),
            zoomWindow(), zoomWindow()});
        // Six windows go in and three come out. The two equal Zoom windows are both kept here; a
        // poll merges them by key later.
        const auto found = rig.detector.currentMeetings();
        QCOMPARE(found.size(), 3);
        QCOMPARE(found.at(0),
            (MeetingCandidate {QStringLiteral("teams-for-linux"), QStringLiteral("Microsoft Teams"),
                QStringLiteral("Meeting with A"), QStringLiteral("teams-for-linux|Meeting with A")}));
        QCOMPARE(found.at(1).key, zoomKey);
        QCOMPARE(found.at(2).key, zoomKey);
        QVERIFY(rig.detector.titlesReadable());

        rig.hideWindowList();
        QVERIFY(rig.detector.currentMeetings().isEmpty());
        QVERIFY(!rig.detector.titlesReadable());
        // A list that arrives but holds no title at all also counts as unreadable.
        rig.show(QList<OwnedWindow> {{1, QStringLiteral("Zoom"), QString()}});
        QVERIFY(!rig.detector.titlesReadable());
    }

    void meetingsOnScreenAtStartAreNotOffered()
    {
        DetectorRig rig;
        rig.show({zoomWindow()});
        // Has to be set before start(), which prints the message. The test also fails if the
        // message never comes, so this checks the seeded count as well.
        QTest::ignoreMessage(QtInfoMsg, "started (seeded 1 in-progress, titles readable: true)");
        QCoro::waitFor(rig.detector.start());
        QVERIFY(rig.detector.isRunning());
        QCOMPARE(rig.detector.handled(), QSet<QString> {zoomKey});
        // A seeded meeting is still reported as live; only the offer is held back.
        rig.poll();
        QVERIFY(rig.offered.isEmpty());
        QCOMPARE(rig.liveReports.last(), QSet<QString> {zoomKey});

        // Gone for 8 polls it is forgotten; back, it is offered.
        rig.show({});
        for (int i = 0; i < 8; ++i)
            rig.poll();
        QVERIFY(rig.detector.handled().isEmpty());
        // The absence count goes together with the handled key, so a later return starts from
        // nothing.
        QVERIFY(rig.detector.absentPolls().isEmpty());
        rig.show({zoomWindow()});
        rig.poll();
        QCOMPARE(rig.offered, QStringList {zoomKey});
    }

    void oneOfferPerPollInWindowOrder()
    {
        DetectorRig rig;
        QCoro::waitFor(rig.detector.start());
        rig.show({teamsWindow(QStringLiteral("Meeting A")), zoomWindow(), zoomWindow()});
        rig.poll();
        QCOMPARE(rig.offered, QStringList {QStringLiteral("teams-for-linux|Meeting A")});
        // Three windows give two live keys, because the Zoom windows share one. Both are reported
        // although only the first was offered.
        QCOMPARE(rig.liveReports.last().size(), 2);
        rig.poll();
        QCOMPARE(rig.offered.last(), zoomKey);
        // Both keys are handled by now, so a third poll adds no offer.
        rig.poll();
        QCOMPARE(rig.offered.size(), 2);
    }

    void refusedMeetingIsOfferedAgainEveryPoll()
    {
        DetectorRig rig;
        QCoro::waitFor(rig.detector.start());
        rig.take = false;
        rig.show({zoomWindow()});
        rig.poll();
        rig.poll();
        // A refusal does not mark the meeting as handled. The third poll is accepted, which makes
        // three offers, and the fourth adds none.
        QCOMPARE(rig.offered, (QStringList {zoomKey, zoomKey}));
        rig.take = true;
        rig.poll();
        rig.poll();
        QCOMPARE(rig.offered.size(), 3);
    }

    void handledMeetingSurvivesSevenMissingPolls()
    {
        DetectorRig rig;
        QCoro::waitFor(rig.detector.start());
        // Marks the key without any window or offer, as if the meeting had been dealt with
        // elsewhere.
        rig.detector.markHandled(zoomKey);
        rig.show({});
        for (int i = 0; i < 7; ++i)
            rig.poll();
        QCOMPARE(rig.detector.absentPolls().value(zoomKey), 7);
        rig.show({zoomWindow()});
        rig.poll();
        // One sighting sets the count back, so the eight polls below are all needed again. value()
        // also gives 0 for a key with no entry.
        QCOMPARE(rig.detector.absentPolls().value(zoomKey), 0);
        QVERIFY(rig.offered.isEmpty());
        // An empty window list counts as a poll without the meeting.
        rig.hideWindowList();
        for (int i = 0; i < 8; ++i)
            rig.poll();
        QVERIFY(!rig.detector.handled().contains(zoomKey));
        QCOMPARE(rig.liveReports.last(), QSet<QString> {});
    }

    void enabledSettingGatesStart()
    {
        DetectorRig rig;
        QVERIFY(rig.detector.isEnabled());
        // A stored value that is not a boolean counts as enabled, the same as no value at all.
        rig.prefs.setValue(MeetingDetector::enabledKey, QStringLiteral("not a boolean"));
        QVERIFY(rig.detector.isEnabled());
        rig.prefs.setValue(MeetingDetector::enabledKey, false);
        QVERIFY(!rig.detector.isEnabled());
        // With the setting off, start() finishes without running, so a caller need not check
        // first.
        QCoro::waitFor(rig.detector.start());
        QVERIFY(!rig.detector.isRunning());

        rig.show({zoomWindow()});
        rig.detector.setEnabled(true);
        QVERIFY(rig.detector.isRunning());
        // setEnabled(true) returns while the seeding read may still be out, so the handled set has
        // to be waited for.
        QTRY_COMPARE(rig.detector.handled().size(), 1);
        rig.detector.setEnabled(false);
        QVERIFY(!rig.detector.isRunning());
        QVERIFY(rig.detector.handled().isEmpty());
        QCOMPARE(rig.prefs.value(MeetingDetector::enabledKey).toBool(), false);
        // A value written elsewhere is read at the next start only.
        rig.prefs.setValue(MeetingDetector::enabledKey, true);
        QVERIFY(!rig.detector.isRunning());
    }

    void timerPolls()
    {
        DetectorRig rig;
        rig.detector.setPollInterval(std::chrono::milliseconds(5));
        QCoro::waitFor(rig.detector.start());
        // Shown after start(), so the meeting is not seeded. Accepted once, it stays a single
        // offer however many 5 ms polls follow.
        rig.show({zoomWindow()});
        QTRY_COMPARE_WITH_TIMEOUT(rig.offered, QStringList {zoomKey}, 2000);
        rig.detector.stop();
        const auto reports = rig.liveReports.size();
        // Long enough for about six polls at 5 ms, had the timer kept running.
        QTest::qWait(30);
        QCOMPARE(rig.liveReports.size(), reports);
    }

    // Reading the window list is the slow part of a poll; the interface
    // thread turns meanwhile, and the poll still acts on what was read.
    void slowWindowListKeepsTheInterfaceThreadTurning()
    {
        DetectorRig rig(std::make_shared<SlowWindowSource>());
        const double seeding = test::longestStallWhile([&] { QCoro::waitFor(rig.detector.start()); });
        QVERIFY2(seeding < test::stallBudgetMs, qPrintable(QString::number(seeding)));
        rig.show({zoomWindow()});
        const double polling = test::longestStallWhile([&] { rig.poll(); });
        QVERIFY2(polling < test::stallBudgetMs, qPrintable(QString::number(polling)));
        QCOMPARE(rig.offered, QStringList {zoomKey});

        // A stop drops what the read in flight brings back.
        QCoro::Task<void> inFlight = rig.detector.pollNow();
        rig.detector.stop();
        QCoro::waitFor(std::move(inFlight));
        // The one report is from the poll above. Neither seeding nor the stopped poll adds
        // another.
        QCOMPARE(rig.liveReports.size(), 1);
    }

    // Switched off and on while a poll's read is out: that read brings
    // nothing back, and the meetings on screen are seeded from a read made
    // after it, not offered.
    void restartDuringAReadStillSeeds()
    {
        DetectorRig rig(std::make_shared<SlowWindowSource>());
        rig.show({zoomWindow()});
        QCoro::waitFor(rig.detector.start());
        QCoro::Task<void> inFlight = rig.detector.pollNow();
        // Makes sure the read really is out; otherwise the switching below would test nothing.
        QVERIFY(rig.detector.isScanning());
        // Switching off empties the handled set, so the key found there later can only come from
        // the new seeding.
        rig.detector.setEnabled(false);
        rig.detector.setEnabled(true);
        QVERIFY(rig.detector.isRunning());
        QCoro::waitFor(std::move(inFlight));
        QVERIFY(rig.liveReports.isEmpty());
        // The seeding read waits for the old one, so this can take two reads of 500 ms each, well
        // within the limit.
        QTRY_COMPARE_WITH_TIMEOUT(rig.detector.handled(), QSet<QString> {zoomKey}, 5000);
        rig.poll();
        QVERIFY(rig.offered.isEmpty());
        QCOMPARE(rig.liveReports, QList<QSet<QString>> {QSet<QString> {zoomKey}});
    }

    void endTracker_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QStringList>("calls"); // "key:live?" ("-" for no key), "+" live, "." missing
        QTest::addColumn<QString>("fired"); // one character per call

        // With a threshold of 3 the third missing call fires, and the fourth and fifth stay
        // silent.
        QTest::newRow("three missing fire once") << 3 << QStringList {"a.", "a.", "a.", "a.", "a."} << "00100";
        QTest::newRow("seen again rearms") << 3 << QStringList {"a.", "a.", "a.", "a+", "a.", "a.", "a."} << "0010001";
        // The sighting clears the two misses, so the tracker fires at call 6 and not at call 4.
        QTest::newRow("two missing then back") << 3 << QStringList {"a.", "a.", "a+", "a.", "a.", "a."} << "000001";
        // The miss of "a" does not count for "b". If it did, the second call would already fire.
        QTest::newRow("new key restarts") << 2 << QStringList {"a.", "b.", "b."} << "001";
        QTest::newRow("no key never fires") << 1 << QStringList {"-.", "-.", "a.", "-."} << "0010";
    }
    void endTracker()
    {
        QFETCH(int, threshold);
        QFETCH(QStringList, calls);
        QFETCH(QString, fired);
        // One tracker takes all the calls of a row, so each result depends on the calls before it.
        MeetingEndTracker tracker {threshold};
        QString got;
        for (const QString &call : calls) {
            const std::optional<QString> key = call.at(0) == u'-' ? std::nullopt : std::optional(call.left(1));
            const QSet<QString> live = call.at(1) == u'+' ? QSet<QString> {call.left(1)} : QSet<QString> {};
            got += tracker.update(key, live) ? u'1' : u'0';
        }
        QCOMPARE(got, fired);
    }
};

// Runs with a core application only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MeetingDetectionTest)
#include "tst_meeting_detection.moc"
