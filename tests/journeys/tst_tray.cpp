// The tray icon as a desktop panel sees it over the session bus: the label
// beside the icon and the icon's menu.

#include "Journey.h"
#include "StatusArea.h"
#include "TestTime.h"

#include <QColor>
#include <QDBusArgument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace quillet;
using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

/// The seconds of an elapsed-time label ("0:07", "1:02:03"); nullopt for any other text.
std::optional<int> seconds(const QString &label)
{
    static const QRegularExpression time(u"^(?:(\\d+):)?(\\d+):(\\d\\d)$"_s);
    const auto match = time.match(label);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

/// Whether an IconPixmap value (images as width, height and ARGB32 bytes in
/// network order) holds an opaque pixel of `colour` in each of its images.
bool everyImageHas(const QVariant &pixmaps, QColor colour)
{
    const auto arg = pixmaps.value<QDBusArgument>();
    if (arg.currentSignature() != u"a(iiay)")
        return false;
    const QByteArray pixel {"\xff", 1};
    const QByteArray wanted = pixel + char(colour.red()) + char(colour.green()) + char(colour.blue());
    int images = 0;
    bool all = true;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> width >> height >> bytes;
        arg.endStructure();
        ++images;
        bool found = false;
        for (qsizetype at = 0; bytes.size() == qsizetype(width) * height * 4 && at < bytes.size(); at += 4)
            found = found || bytes.mid(at, 4) == wanted;
        all = all && found;
    }
    arg.endArray();
    return images > 0 && all;
}

} // namespace

class TrayJourneys : public StatusAreaJourneys
{
    Q_OBJECT

private Q_SLOTS:
    void labelCountsARecordingStartedAndStoppedFromTheMenu();
    void popoverHangsFromWhereThePanelWasClicked();
    void trayRecordsWhateverTheSignIn();
    void trayBringsBackTheWindowClosedDuringALiveRecording();
};

namespace {

/// The popover's window once the icon was clicked; null when it never opened.
QQuickWindow *openPopover(const Journey &j, const StatusArea &area)
{
    if (!Journey::waitFor([&] { return !area.icon().isEmpty(); }, 10000) || !area.clickIcon(QPoint(400, 12)))
        return nullptr;
    QQuickWindow *popover = nullptr;
    const bool opened = Journey::waitFor([&] {
        // The popover's header names the app, whatever its sections show.
        for (QQuickItem *item : j.textItems(u"Quillet"_s)) {
            if (item->property("text") == u"Quillet"_s && item->window() != j.window() && item->window()->isVisible())
                popover = item->window();
        }
        return popover != nullptr;
    });
    return opened ? popover : nullptr;
}

/// Whether `text` is drawn in `window`.
bool drawnIn(const Journey &j, QQuickWindow *window, const QString &text)
{
    const QList<QQuickItem *> items = j.textItems(text);
    return std::any_of(items.cbegin(), items.cend(),
        [&](const QQuickItem *item) { return item->window() == window && item->property("text") == text; });
}

} // namespace

void TrayJourneys::labelCountsARecordingStartedAndStoppedFromTheMenu()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(Journey::waitFor([&] { return !area.icon().isEmpty(); }, 10000), "no tray icon in the status area");
    QCOMPARE(area.itemProperty(u"Title"_s).toString(), u"Quillet"_s);
    QCOMPARE(area.label(), QString());

    // At rest the menu offers a recording and nothing to cancel.
    std::optional<StatusArea::MenuEntry> start;
    QVERIFY2(Journey::waitFor([&] { return (start = area.menuEntry(u"Start Recording"_s)) && start->enabled; }),
        "the tray menu offers no \"Start Recording\"");
    QVERIFY(!area.menuEntry(u"Cancel Recording"_s));
    QVERIFY(area.menuEntry(u"Open Quillet"_s));
    QVERIFY(area.menuEntry(u"Quit Quillet"_s));
    QVERIFY(area.clickMenuEntry(start->id));

    // The label is the elapsed time, and it moves on.
    std::optional<int> first;
    QVERIFY2(Journey::waitFor([&] { return (first = seconds(area.label())).has_value(); }, 20000),
        qPrintable(u"the label never showed the elapsed time (it is \"%1\")"_s.arg(area.label())));
    QVERIFY2(Journey::waitFor([&] { return seconds(area.label()).value_or(0) >= *first + 2; }, 20000),
        qPrintable(u"the label stays at \"%1\""_s.arg(area.label())));

    // The recording symbol is drawn red; a panel reads the colour as sent.
    QVERIFY2(everyImageHas(area.itemProperty(u"IconPixmap"_s), QColor(0xf8, 0x71, 0x71)),
        "the icon's images are not the red recording symbol");

    // While recording the menu stops or cancels; stopping it there ends the recording.
    std::optional<StatusArea::MenuEntry> stop;
    QVERIFY2(Journey::waitFor([&] { return (stop = area.menuEntry(u"Stop Recording"_s)).has_value(); }),
        "the tray menu offers no \"Stop Recording\" while recording");
    QVERIFY(area.menuEntry(u"Cancel Recording"_s));
    QVERIFY(!area.menuEntry(u"Start Recording"_s));
    QVERIFY(area.clickMenuEntry(stop->id));
    QVERIFY2(Journey::waitFor([&] { return area.label().isEmpty(); }, 20000),
        qPrintable(u"the label still shows \"%1\" after the recording stopped"_s.arg(area.label())));
    QVERIFY2(Journey::waitFor([&] { return !area.menuEntry(u"Cancel Recording"_s); }),
        "\"Cancel Recording\" is still offered after the recording stopped");
    QVERIFY2(Journey::waitFor(
                 [&] {
                     for (const Request &r : j.fake.requests()) {
                         if (r.method == "POST" && r.apiPath().endsWith("/upload"))
                             return true;
                     }
                     return false;
                 },
                 30000),
        "the stopped recording was never uploaded");
}

void TrayJourneys::popoverHangsFromWhereThePanelWasClicked()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(Journey::waitFor([&] { return !area.icon().isEmpty(); }, 10000), "no tray icon in the status area");
    // A panel along the top of the screen, the icon clicked well clear of the main window's corner.
    const QPoint click(400, 12);
    QVERIFY(area.clickIcon(click));
    QQuickWindow *popover = j.waitForOtherWindowWith(u"Capture as"_s);
    QVERIFY2(popover, "the popover never opened");
    QVERIFY2(Journey::waitFor([&] {
        const QRect frame = popover->frameGeometry();
        return std::abs(frame.center().x() - click.x()) <= 2 && frame.top() > click.y()
            && frame.top() <= click.y() + 10;
    }),
        qPrintable(u"the popover stands at %1,%2, not below the click at %3,%4"_s.arg(popover->x())
                       .arg(popover->y())
                       .arg(click.x())
                       .arg(click.y())));
}

// The tray's "Start Recording" records whoever is signed in: while the
// stored session is restored (the service not answering yet) and while
// nobody is signed in. Until someone is signed in the panel offers the way
// to sign in.
void TrayJourneys::trayRecordsWhateverTheSignIn()
{
    const StatusArea &area = *m_statusArea;
    // Starts a recording from the tray's menu and cancels it from there.
    const auto recordAndCancel = [&] {
        std::optional<StatusArea::MenuEntry> start;
        QVERIFY2(Journey::waitFor([&] { return (start = area.menuEntry(u"Start Recording"_s)).has_value(); }, 10000),
            "the tray menu offers no \"Start Recording\"");
        QVERIFY2(start->enabled, "\"Start Recording\" is not offered");
        QVERIFY(area.clickMenuEntry(start->id));
        std::optional<StatusArea::MenuEntry> cancel;
        QVERIFY2(Journey::waitFor([&] { return (cancel = area.menuEntry(u"Cancel Recording"_s)).has_value(); }, 15000),
            "the tray's \"Start Recording\" started no recording");
        QVERIFY(area.menuEntry(u"Stop Recording"_s));
        QVERIFY(area.clickMenuEntry(cancel->id));
        QVERIFY(Journey::waitFor([&] { return area.menuEntry(u"Start Recording"_s).has_value(); }, 10000));
    };
    {
        Journey j;
        j.fake.stopListening();
        j.start();
        QVERIFY(QTest::qWaitForWindowExposed(j.window(), within(10000)));
        QVERIFY2(Journey::waitFor([&] { return !area.icon().isEmpty(); }, 10000), "no tray icon in the status area");
        QQuickWindow *popover = openPopover(j, area);
        QVERIFY2(popover, "the popover never opened");
        QVERIFY2(Journey::waitFor([&] { return drawnIn(j, popover, u"Sign in to record"_s); }),
            "the popover does not offer the way to sign in while the session is restored");
        QVERIFY(drawnIn(j, popover, u"Open Quillet to sign in"_s));
        QVERIFY(!drawnIn(j, popover, u"Connecting…"_s));
        recordAndCancel();
        if (QTest::currentTestFailed())
            return;

        // The service answers: the stored session is back, and the panel records.
        QVERIFY(j.fake.resume());
        QVERIFY2(Journey::waitFor([&] { return drawnIn(j, popover, u"Capture as"_s); }, 45000),
            "the popover never offered a recording once the session was restored");
    }
    {
        Journey j;
        j.launch(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(area.menuEntry(u"Open Quillet"_s));
        QQuickWindow *popover = openPopover(j, area);
        QVERIFY2(popover, "the popover never opened");
        QVERIFY(Journey::waitFor([&] { return drawnIn(j, popover, u"Sign in to record"_s); }));
        QVERIFY(!drawnIn(j, popover, u"Connecting…"_s));
        recordAndCancel();
    }
}

// A live recording runs and the window is closed from its frame, minimized,
// or taken off the screen: the tray's "Open Quillet" shows it again, and so
// does a click on the icon, whose popover opens the window.
void TrayJourneys::trayBringsBackTheWindowClosedDuringALiveRecording()
{
    const StatusArea &area = *m_statusArea;
    Journey j;
    j.launch();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 15000));
    j.goTo(u"Live Transcription"_s);
    j.clickText(u"Start Live Recording"_s);
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    std::optional<StatusArea::MenuEntry> open;
    QVERIFY2(Journey::waitFor([&] { return (open = area.menuEntry(u"Open Quillet"_s)).has_value(); }, 10000),
        "the status area offers no \"Open Quillet\"");

    j.closeWindow();
    QVERIFY2(Journey::waitFor([&] { return !j.window()->isVisible(); }), "the window did not close");
    QVERIFY(area.clickMenuEntry(open->id));
    QVERIFY2(QTest::qWaitForWindowExposed(j.window(), within(10000)), "\"Open Quillet\" did not show the window");
    QVERIFY(j.waitForText(u"Recording live"_s, 10000));

    // Minimized by the window manager, or taken off the screen by another
    // client, the window comes back as well.
    for (const bool minimize : {true, false}) {
        j.putWindowAway(minimize);
        QVERIFY2(Journey::waitFor([&] { return !j.window()->isExposed(); }), "the window stayed on the screen");
        QVERIFY(area.clickMenuEntry(open->id));
        QVERIFY2(QTest::qWaitForWindowExposed(j.window(), within(10000)),
            minimize ? "\"Open Quillet\" did not bring back the minimized window"
                     : "\"Open Quillet\" did not bring back the unmapped window");
    }

    j.closeWindow();
    QVERIFY2(Journey::waitFor([&] { return !j.window()->isVisible(); }), "the window did not close again");
    QQuickWindow *popover = openPopover(j, area);
    QVERIFY2(popover, "a click on the icon opened no popover");
    QQuickItem *openWindow = nullptr;
    QVERIFY2(Journey::waitFor([&] {
        openWindow = j.named(u"openMainWindow"_s);
        return openWindow && openWindow->window() == popover && openWindow->isVisible();
    }),
        "the popover offers no way to the window");
    j.click(openWindow);
    QVERIFY2(QTest::qWaitForWindowExposed(j.window(), within(10000)), "the popover did not show the window");
    QVERIFY(j.waitForText(u"Recording live"_s, 10000));
}

QUILLET_JOURNEY_MAIN(TrayJourneys)

#include "tst_tray.moc"
