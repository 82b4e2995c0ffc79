// Journeys through the session and what a finished recording tells the user:
// a launch while the service cannot be reached (which records all the same),
// and the announcement of a live recording once the service has processed it.
#include "Journey.h"
#include "NotificationReceiver.h"
#include "TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

// The item called `name` under `item` in the drawn tree, shown or not; null when none.
const QQuickItem *itemNamed(const QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (const QQuickItem *child : item->childItems()) {
        if (const QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Whether the main window is laid out as on a normal launch: the banner
// strip as tall as the banners it shows, the screens right under it, and
// the dashboard's recent rows one under another. Says what is amiss.
QString layoutFault(const Journey &j)
{
    const QQuickItem *content = j.window()->contentItem();
    const QQuickItem *strip = itemNamed(content, u"bannerStrip"_s);
    const QQuickItem *screens = itemNamed(content, u"sectionLayer"_s);
    if (!strip || !screens)
        return u"no banner strip or screen"_s;
    qreal banners = 0;
    for (const QQuickItem *banner : strip->childItems())
        banners += banner->isVisible() ? banner->height() : 0;
    if (std::abs(strip->height() - banners) > 0.5)
        return u"the banner strip is %1 px tall for %2 px of banners"_s.arg(strip->height()).arg(banners);
    const qreal gap = Journey::sceneRect(screens).top() - Journey::sceneRect(strip).bottom();
    if (std::abs(gap) > 0.5)
        return u"the screens start %1 px under the banners"_s.arg(gap);
    const QQuickItem *recent = itemNamed(content, u"recent"_s);
    if (!recent)
        return u"the dashboard shows no recent recordings"_s;
    QList<QRectF> rows;
    for (const QQuickItem *row : recent->childItems()) {
        if (row->isVisible() && row->inherits("QQuickAbstractButton"))
            rows.append(Journey::sceneRect(row));
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.at(i).top() < rows.at(i - 1).bottom())
            return u"recent row %1 is drawn over row %2"_s.arg(i + 1).arg(i);
    }
    return {};
}

// The item of the window's menu bar titled `title`.
QQuickItem *menuBarItem(const Journey &j, const QString &title)
{
    QQuickItem *top = nullptr;
    for (QQuickItem *item : j.textItems(title)) {
        if (item->property("text").toString() == title && item->window() == j.window()
            && (!top || item->mapToScene({}).y() < top->mapToScene({}).y()))
            top = item;
    }
    return top;
}

} // namespace

class SessionJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void launchWithoutNetworkSignsInOnceTheServiceIsBack();
    void liveRecordingIsAnnouncedOnceTheServiceSaysReady();
    void windowBuiltDuringARecordingIsLaidOutAfterIt();
};

// With "Open at login" the app starts before the network is up. The stored
// session waits for the service instead of sending the user to sign in, and
// the Record menu records meanwhile: the audio goes up once the service is back.
void SessionJourneys::launchWithoutNetworkSignsInOnceTheServiceIsBack()
{
    Journey j;
    j.fake.stopListening();
    j.start();
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
    QVERIFY2(
        !j.waitForText(u"I already have an account"_s, 10000), "the welcome screen showed while the service was down");
    QVERIFY(!j.named(u"sections"_s));
    QVERIFY2(j.waitForText(u"Couldn't reach the server. Trying again…"_s, 5000),
        "the splash never said that the service could not be reached");

    // Nobody is signed in yet, and the Record menu records all the same.
    QQuickItem *recordMenu = menuBarItem(j, u"Record"_s);
    QVERIFY2(recordMenu, "no Record menu");
    j.click(recordMenu);
    QQuickItem *startItem = nullptr;
    QVERIFY2(Journey::waitFor([&] { return (startItem = j.named(u"startStopItem"_s)) != nullptr; }),
        "the Record menu never opened");
    QVERIFY(Journey::comesToRest(startItem));
    QVERIFY2(startItem->isEnabled(), "\"Start Recording\" is not offered while the session is restored");
    j.click(startItem);
    QVERIFY(Journey::waitFor([&] { return !j.named(u"startStopItem"_s); }));
    j.click(menuBarItem(j, u"Record"_s));
    QVERIFY2(j.waitForText(u"Stop Recording  (Super+Shift+R)"_s, 15000), "the Record menu started no recording");
    QTest::qWait(2000); // two seconds of the sound server's tone
    j.clickText(u"Stop Recording  (Super+Shift+R)"_s);
    // Still restoring, and nothing has reached the service.
    QVERIFY(j.textItem(u"Couldn't reach the server. Trying again…"_s));

    j.fake.resume();
    QVERIFY2(Journey::waitFor([&] { return j.named(u"sections"_s) != nullptr; }, 45000),
        "the main window never showed once the service was back");
    QVERIFY(!j.textItem(u"I already have an account"_s));
    QVERIFY(!j.textItem(u"Couldn't reach the server. Trying again…"_s));
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    // The session is the stored one: no sign-in was asked of the service.
    QVERIFY(j.received("POST", u"/auth/login"_s).isEmpty());
    QVERIFY(!j.received("GET", u"/auth/me"_s).isEmpty());
    // The recording made meanwhile goes up, once, and is processed.
    QVERIFY2(Journey::waitFor([&] { return !j.received("POST", u"/recordings"_s).isEmpty(); }, 60000),
        "the recording made while the service was down never reached it");
    const QString made
        = j.received("POST", u"/recordings"_s).constFirst().json().toObject().value(u"title"_s).toString();
    QVERIFY2(Journey::waitFor([&] { return j.cardStatus(made) == u"Ready"; }, 60000),
        qPrintable(u"the library's card says \"%1\""_s.arg(j.cardStatus(made))));
    // The window is laid out as on a normal launch, without a resize.
    QString fault;
    QVERIFY2(Journey::waitFor([&] { return (fault = layoutFault(j)).isEmpty(); }), qPrintable(fault));
    QCOMPARE(j.received("POST", u"/recordings"_s).size(), 1);
    QCOMPARE(j.received("POST", u"/recordings/%1/upload"_s.arg(j.recordingId(made))).size(), 1);

    // The Record menu records again once the quick recorder has let that recording go.
    QQuickItem *record = menuBarItem(j, u"Record"_s);
    QVERIFY2(record, "no Record menu");
    j.click(record);
    // Shown whole, shortcut included, though the shortcut came after the menu was made.
    QQuickItem *title = nullptr;
    QVERIFY(Journey::waitFor([&] { return (title = j.textItem(u"Start Recording  (Super+Shift+R)"_s)) != nullptr; }));
    QVERIFY(Journey::comesToRest(title));
    QVERIFY2(Journey::waitFor([&] { return !title->property("truncated").toBool(); }),
        qPrintable(u"the menu cuts its entry to %1 px of %2"_s.arg(title->width())
                       .arg(title->property("implicitWidth").toDouble())));
    QVERIFY(Journey::waitFor([&] { return j.named(u"startStopItem"_s)->isEnabled(); }, 15000));
    j.clickText(u"Start Recording  (Super+Shift+R)"_s);
    j.click(menuBarItem(j, u"Record"_s));
    QVERIFY2(j.waitForText(u"Stop Recording  (Super+Shift+R)"_s, 15000), "the Record menu started no recording");
    j.clickText(u"Cancel Recording"_s);
    j.click(menuBarItem(j, u"Record"_s));
    QVERIFY(j.waitForText(u"Start Recording  (Super+Shift+R)"_s, 10000));
    j.key(Qt::Key_Escape);
}

// A recording started while the service was down is still running when the
// service comes back: the main window is built under its banner, and once the
// recording stops the window is laid out as on a normal launch.
void SessionJourneys::windowBuiltDuringARecordingIsLaidOutAfterIt()
{
    Journey j;
    j.fake.stopListening();
    j.start();
    QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
    QVERIFY(j.waitForText(u"Couldn't reach the server. Trying again…"_s, 10000));
    j.click(menuBarItem(j, u"Record"_s));
    QQuickItem *startItem = nullptr;
    QVERIFY(Journey::waitFor([&] { return (startItem = j.named(u"startStopItem"_s)) != nullptr; }));
    QVERIFY(Journey::comesToRest(startItem));
    j.click(startItem);
    QVERIFY(Journey::waitFor([&] { return !j.named(u"startStopItem"_s); }));

    j.fake.resume();
    QVERIFY2(Journey::waitFor([&] { return j.named(u"sections"_s) != nullptr; }, 45000),
        "the main window never showed once the service was back");
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QVERIFY(j.waitForText(u"Recording…"_s, 10000));
    j.click(menuBarItem(j, u"Record"_s));
    j.clickText(u"Stop Recording  (Super+Shift+R)"_s, 15000);
    QVERIFY2(Journey::waitFor([&] { return !j.received("POST", u"/recordings"_s).isEmpty(); }, 60000),
        "the recording never reached the service");
    QVERIFY(j.waitForNoText(u"Recording…"_s, 10000));
    QString fault;
    QVERIFY2(Journey::waitFor([&] { return (fault = layoutFault(j)).isEmpty(); }), qPrintable(fault));
}

// Streaming ends at Stop, but the service still transcribes and summarizes:
// "Recording ready" waits until the service says the recording is ready.
void SessionJourneys::liveRecordingIsAnnouncedOnceTheServiceSaysReady()
{
    QElapsedTimer clock;
    clock.start();
    // Owned before the app's first notification.
    NotificationReceiver notifications(clock);
    QVERIFY(notifications.owned());

    Journey j;
    // The demo service's processing runs from the "done" of the stream:
    // queued, transcribing, summarizing, then ready 5.5 s later.
    qint64 doneAt = -1;
    QObject::connect(&j.live, &FakeLiveSocket::textReceived, &j.live, [&](int, const QString &text) {
        if (doneAt < 0 && text.contains(u"\"type\":\"done\""_s))
            doneAt = clock.elapsed();
    });
    j.launch();
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    // The test sound server's sine source is the microphone; the service's script answers.
    QVERIFY2(j.waitForText(u"Okay, let's get started with the weekly sync."_s, 30000), "nothing was transcribed");
    const QList<Request> created = j.received("POST", u"/recordings"_s);
    QVERIFY(!created.isEmpty());
    const QString title = created.constLast().json().toObject().value(u"title"_s).toString();
    QVERIFY(!title.isEmpty());

    j.clickText(u"Stop & Save"_s);
    QVERIFY2(Journey::waitFor([&] { return doneAt >= 0; }, 15000), "the stream never finished");
    // A second later the library shows the new recording, which the service
    // has only queued: nothing is announced yet.
    QVERIFY(j.waitForText(title, 15000));
    QVERIFY2(notifications.titled(u"Recording ready"_s).isEmpty(),
        "\"Recording ready\" was shown while the service still processed the recording");

    QVERIFY2(Journey::waitFor([&] { return !notifications.titled(u"Recording ready"_s).isEmpty(); }, 30000),
        "\"Recording ready\" was never shown");
    const QList<NotificationReceiver::Shown> ready = notifications.titled(u"Recording ready"_s);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.constFirst().body, title);
    // Not before the service could say ready.
    QVERIFY2(ready.constFirst().at - doneAt >= 5400,
        qPrintable(u"shown %1 ms after the stream finished"_s.arg(ready.constFirst().at - doneAt)));
}

QUILLET_JOURNEY_MAIN(SessionJourneys)
#include "tst_session.moc"
