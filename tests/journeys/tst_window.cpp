// Journeys of the main window itself: closed from its frame, the app goes on
// in the status area, and what the window showed stops until it is back.
#include "Journey.h"
#include "StatusArea.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

const QString atlas = u"Project Atlas kickoff"_s; // summarizing in the demo account

} // namespace

#define STEP(what, condition) QVERIFY2(condition, what)

class WindowJourneys : public StatusAreaJourneys
{
    Q_OBJECT
private Q_SLOTS:
    void closingTheWindowLeavesTheRecordingPage();
};

// A recording the service is still working on, playing: closing the window
// stops the sound and the page's status requests, as leaving the page does.
// Opened again from the status area, the page starts again: it asks for the
// recording and follows its status, and the player waits to be played.
void WindowJourneys::closingTheWindowLeavesTheRecordingPage()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    const QString recordingPath = u"/recordings/"_s + j.recordingId(atlas);
    const QString statusPath = recordingPath + u"/status"_s;
    j.openRecording(atlas);
    STEP("the play button waits for its audio",
        Journey::waitFor(
            [&] {
                QQuickItem *play = j.named(u"playPause"_s);
                return play && play->isEnabled();
            },
            15000));
    j.clickNamed(u"playPause"_s);
    STEP("the playing time never moved", j.waitForText(u"0:01"_s, 15000));
    // The page follows the recording's status while the service works on it.
    const qsizetype polled = j.received("GET", statusPath).size();
    STEP("the page never asked for the status",
        Journey::waitFor([&] { return j.received("GET", statusPath).size() > polled; }, 10000));
    std::optional<StatusArea::MenuEntry> open;
    STEP("the status area offers no \"Open Quillet\"",
        Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000));

    j.closeWindow();
    STEP("the window did not close", Journey::waitFor([&] { return !j.window()->isVisible(); }));
    QTest::qWait(300); // a request on its way as the window closed
    const qsizetype loads = j.received("GET", recordingPath).size();
    const qsizetype polls = j.received("GET", statusPath).size();
    QTest::qWait(3500); // longer than the page's wait between status requests
    QCOMPARE(j.received("GET", statusPath).size(), polls);

    QVERIFY(area.clickMenuEntry(open->id));
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), 10000));
    STEP("the page did not ask for its recording again",
        Journey::waitFor([&] { return j.received("GET", recordingPath).size() > loads; }, 10000));
    STEP("the page no longer follows the status",
        Journey::waitFor([&] { return j.received("GET", statusPath).size() > polls; }, 15000));
    // The sound stopped with the window: the player is at rest, ready to play.
    STEP("the player is not ready again",
        Journey::waitFor(
            [&] {
                QQuickItem *play = j.named(u"playPause"_s);
                return play && play->isEnabled();
            },
            15000));
    QCOMPARE(j.named(u"playPause"_s)->property("symbol").toString(), u"play.circle.fill"_s);
}

QUILLET_JOURNEY_MAIN(WindowJourneys)
#include "tst_window.moc"
