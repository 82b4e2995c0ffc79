// Journeys through the choice of another application's sound: picked in one
// place, shown by every picker (Settings, the live screen, the tray's
// popover) and captured, or left alone, by every recorder.
//
// Another application is a real process on the test desktop: a window named
// by its desktop entry ("Tone Player") that plays a 1000 Hz tone into the
// sound server, while the microphone plays 440 Hz.
#include "capture/AudioCaptureTarget.h"
#include "AudioProbe.h"
#include "Journey.h"
#include "OtherApp.h"
#include "core/Preferences.h"
#include "StatusArea.h"
#include "TestTime.h"
#include "platform/WindowList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace quillet;
using namespace quillet::test;
using namespace Qt::StringLiterals;

// One step of a journey made of checks: the journey ends at the first that fails.
#define STEP(...)                                                                                                      \
    do {                                                                                                               \
        __VA_ARGS__;                                                                                                   \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

const QString invitation = u"Include system audio (Teams, Zoom, etc.)"_s;
const QString toneName = u"Tone Player"_s;
const QString toneIdentity = u"tone-player"_s;
// Not the default output, which the settings' whole-output test listens to.
const QString toneSink = u"quillet_other"_s;
constexpr double toneFrequency = 1000;
constexpr double micFrequency = 440; // the test sound server's microphone

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(u"pactl"_s, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The first field of each line of `pactl list short <what>` whose field
/// `column` is `value`.
QStringList indexesWhere(const QString &what, int column, const QString &value)
{
    QStringList out;
    const QStringList lines = pactl({u"list"_s, u"short"_s, what}).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > column && fields.at(column) == value)
            out.append(fields.at(0));
    }
    return out;
}

/// Streams this process records of what plays into `sink`: from the sink's
/// monitor (PulseAudio lists a capture of one application's stream there
/// too), or, on PipeWire, from a stream playing into it (PipeWire lists such
/// a capture against that stream; its streams and sources share one set of
/// numbers, where PulseAudio numbers each kind apart). PulseAudio names what
/// a capture reads as its "Source: <index>"; PipeWire's pulse server names
/// it in the stream's properties, as `target.object` (`node.target` before
/// 0.3.64), by number or by the sink's name. -1 when there is no such sink.
int ownCapturesOf(const QString &sink)
{
    const QStringList sinks = indexesWhere(u"sinks"_s, 1, sink);
    if (sinks.isEmpty())
        return -1;
    QStringList sources = indexesWhere(u"sources"_s, 1, sink + u".monitor"_s);
    if (pactl({u"info"_s}).contains(u"PipeWire"_s))
        sources += indexesWhere(u"sink-inputs"_s, 1, sinks.constFirst());
    const QString numbers = sources.isEmpty() ? u"(?!)"_s : sources.join(u'|');
    const QString names = QRegularExpression::escape(sink) + u"(\\.monitor)?"_s;
    const QRegularExpression readsTheSink(
        u"\\n\\s*(Source: (%1)|(target\\.object|node\\.target) = \"(%1|%2)\")\\n"_s.arg(numbers, names));
    const QString pid = u"application.process.id = \"%1\""_s.arg(QCoreApplication::applicationPid());
    const QStringList outputs = pactl({u"list"_s, u"source-outputs"_s}).split(u"Source Output #"_s, Qt::SkipEmptyParts);
    return int(std::count_if(outputs.cbegin(), outputs.cend(),
        [&](const QString &output) { return output.contains(pid) && output.contains(readsTheSink); }));
}

/// The tone player: its desktop entry, its window and its sound.
class ToneApp : public OtherApp
{
public:
    // Installed for the journey's user, so the picker calls it by its name.
    ToneApp()
        : OtherApp(toneIdentity, "[Desktop Entry]\nType=Application\nName=Tone Player\nExec=quillet-tone-app\n")
    { }

    /// Starts it as a launcher would, and waits until its window is listed and its tone plays.
    [[nodiscard]] bool start()
    {
        if (!OtherApp::start({toneName, QString::number(toneFrequency), toneSink}))
            return false;
        const pid_t pid = pid_t(processId());
        const QString ownPid = u"application.process.id = \"%1\""_s.arg(pid);
        return Journey::waitFor(
            [&] {
                const QList<platform::WindowFacts> windows = platform::listWindows();
                const bool listed = std::any_of(
                    windows.cbegin(), windows.cend(), [pid](const platform::WindowFacts &w) { return w.pid == pid; });
                const QStringList streams
                    = pactl({u"list"_s, u"sink-inputs"_s}).split(u"Sink Input #"_s, Qt::SkipEmptyParts);
                return listed && std::any_of(streams.cbegin(), streams.cend(), [&](const QString &s) {
                    return s.contains(ownPid) && s.contains(u"Corked: no"_s);
                });
            },
            15000);
    }
};

/// The choice an earlier session saved: the tone player's sound, on.
void saveChoiceOfTonePlayer()
{
    Preferences preferences;
    preferences.setValue(captureSettings::enabledKey, true);
    captureSettings::saveTarget(preferences, SavedCaptureTarget {toneIdentity, toneName});
}

bool isA(const QQuickItem *item, const char *className)
{
    return item && item->inherits(className);
}

/// The drawn item showing exactly `text` in the main window (`main`) or in
/// another of the app's windows; with `className`, the nearest item of that
/// class holding it.
QQuickItem *drawn(const Journey &j, const QString &text, bool main, const char *className = nullptr)
{
    const QList<QQuickItem *> items = j.textItems(text);
    for (QQuickItem *item : items) {
        if (item->property("text").toString() != text || (item->window() == j.window()) != main)
            continue;
        if (!className)
            return item;
        for (QQuickItem *p = item; p; p = p->parentItem()) {
            if (isA(p, className))
                return p;
        }
    }
    return nullptr;
}

QQuickItem *inMainWindow(const Journey &j, const QString &text, const char *className = nullptr)
{
    return drawn(j, text, true, className);
}

QQuickItem *inPopover(const Journey &j, const QString &text, const char *className = nullptr)
{
    return drawn(j, text, false, className);
}

/// Settings, turned a notch of the wheel at a time until the system-audio
/// picker stands clear of the window's lower edge, with room for its menu.
void showSettingsPicker(const Journey &j)
{
    j.goTo(u"Settings"_s);
    QVERIFY2(Journey::waitFor([&] { return j.named(u"accountCard"_s) != nullptr; }, 10000), "Settings never showed");
    QQuickItem *view = Journey::scrollingView(j.named(u"accountCard"_s));
    QVERIFY2(view, "Settings do not scroll");
    const auto *content = view->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    const auto placed = [&] {
        const QQuickItem *row = j.named(u"menuRow"_s);
        return row && row->mapToScene({}).y() < row->window()->height() * 0.6;
    };
    for (int notch = 0; notch < 40 && !placed(); ++notch) {
        j.scrollUntilShown(
            view, [] { return nullptr; }, 1);
        QVERIFY(Journey::comesToRest(content));
    }
    QVERIFY2(placed(), "the system-audio picker is out of reach");
}

/// Opens the menu of the picker whose row shows `rowText`.
void openPicker(const Journey &j, const QString &rowText, bool main)
{
    QQuickItem *row = nullptr;
    QVERIFY2(Journey::waitFor([&] { return (row = drawn(j, rowText, main, "QQuickAbstractButton")) != nullptr; }),
        qPrintable(u"no picker showing \"%1\""_s.arg(rowText)));
    QVERIFY(Journey::comesToRest(row));
    j.click(row);
}

/// Clicks the entry `entry` of the open picker menu.
void chooseEntry(const Journey &j, const QString &entry, bool main)
{
    QQuickItem *item = nullptr;
    QVERIFY2(Journey::waitFor([&] { return (item = drawn(j, entry, main, "QQuickMenuItem")) != nullptr; }),
        qPrintable(u"no entry \"%1\" in the picker's menu"_s.arg(entry)));
    // The menu places its entries as it shows.
    QVERIFY(Journey::comesToRest(item));
    j.click(item);
}

/// Opens the picker whose row shows `rowText` and clicks its menu entry `entry`.
void pick(const Journey &j, const QString &rowText, const QString &entry, bool main)
{
    STEP(openPicker(j, rowText, main));
    chooseEntry(j, entry, main);
}

class Popover
{
public:
    explicit Popover(const StatusArea &area)
        : m_area(area)
    { }

    /// Clicks the tray icon and waits for the popover.
    void open(const Journey &j) const
    {
        QVERIFY2(Journey::waitFor([&] { return !m_area.icon().isEmpty(); }, 10000), "no tray icon in the status area");
        QVERIFY(!shown(j));
        QVERIFY(m_area.clickIcon());
        QVERIFY2(Journey::waitFor([&] { return shown(j); }), "the popover never opened");
    }
    /// Clicks the tray icon again, which puts the popover away.
    void close(const Journey &j) const
    {
        QVERIFY(m_area.clickIcon());
        QVERIFY2(Journey::waitFor([&] { return !shown(j); }), "the popover stayed open");
    }
    [[nodiscard]] static bool shown(const Journey &j) { return inPopover(j, u"Capture as"_s) != nullptr; }

private:
    const StatusArea &m_area;
};

} // namespace

class SystemAudioJourneys : public StatusAreaJourneys
{
    Q_OBJECT

private Q_SLOTS:
    void applicationPickedInSettingsIsInTheNextQuickRecording();
    void popoverKeepsItsOwnChoice();
    void popoverTakesAChoiceSavedSinceItWasOpen();
    void turnedOffInThePopoverIsStillCapturedLive();
};

void SystemAudioJourneys::applicationPickedInSettingsIsInTheNextQuickRecording()
{
    Journey j;
    STEP(j.launch());
    STEP(showSettingsPicker(j));
    // The player starts once the picker has listed what ran before: the
    // list is read again on "Refresh app list", not by opening the menu.
    const auto listed = [&] {
        const QQuickItem *row = j.named(u"menuRow"_s);
        const QObject *picker = row ? row->parentItem()->property("model").value<QObject *>() : nullptr;
        return picker && !picker->property("isLoadingTargets").toBool() && inMainWindow(j, invitation);
    };
    QVERIFY(Journey::waitFor(listed));
    ToneApp player;
    QVERIFY2(player.start(), "the tone player never played");
    STEP(pick(j, invitation, u"Refresh app list"_s, true));
    QVERIFY(Journey::waitFor(listed));
    STEP(openPicker(j, invitation, true));
    // The running applications stand under their header.
    QQuickItem *header = nullptr;
    QQuickItem *entry = nullptr;
    QVERIFY2(Journey::waitFor([&] {
        header = inMainWindow(j, u"Running Now"_s, "QQuickMenuItem");
        entry = inMainWindow(j, toneName, "QQuickMenuItem");
        return header && entry;
    }),
        "the menu lists no running application");
    QVERIFY(Journey::comesToRest(entry));
    QVERIFY2(header->mapToScene({0, 0}).y() < entry->mapToScene({0, 0}).y(), "\"Running Now\" is below its entries");
    STEP(chooseEntry(j, toneName, true));
    QVERIFY2(Journey::waitFor(
                 [&] { return inMainWindow(j, toneName, "QQuickAbstractButton") && !inMainWindow(j, invitation); }),
        "the picker does not show the chosen application");

    // A quick recording from the Record menu.
    STEP(j.click(inMainWindow(j, u"Record"_s, "QQuickMenuBarItem")));
    STEP(j.clickNamed(u"startStopItem"_s));
    QVERIFY2(j.waitForText(u"Capturing Tone Player + your mic"_s, 20000), "the recording never heard the tone player");
    QCOMPARE(ownCapturesOf(toneSink), 1);
    // A few seconds of both sounds.
    QVERIFY(j.waitForText(u"0:04"_s, 20000));
    STEP(j.click(inMainWindow(j, u"Record"_s, "QQuickMenuBarItem")));
    STEP(j.clickNamed(u"startStopItem"_s));

    // What the service received holds the tone player's sound and the microphone's.
    std::optional<MultipartPart> audio;
    QVERIFY2(Journey::waitFor(
                 [&] {
                     for (const Request &r : j.fake.requests()) {
                         if (r.method != "POST" || !r.apiPath().startsWith("/recordings/")
                             || !r.apiPath().endsWith("/upload"))
                             continue;
                         for (const MultipartPart &part : r.parts) {
                             if (part.fileName)
                                 audio = part;
                         }
                     }
                     return audio.has_value();
                 },
                 30000),
        "no audio was uploaded");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"uploaded.m4a"_s);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(audio->body);
    out.close();
    const AudioProbe probe = probeAudio(file);
    QVERIFY2(probe.opened, qPrintable(probe.error));
    QVERIFY2(probe.decodedDuration >= 3.0, qPrintable(QString::number(probe.decodedDuration)));
    // Against a frequency neither plays.
    const double quiet = tonePower(probe.samples, 1700);
    const double tone = tonePower(probe.samples, toneFrequency);
    const double mic = tonePower(probe.samples, micFrequency);
    QVERIFY2(tone > 1e-5 && tone > 100 * quiet, qPrintable(u"tone %1, elsewhere %2"_s.arg(tone).arg(quiet)));
    QVERIFY2(mic > 1e-5 && mic > 100 * quiet, qPrintable(u"microphone %1, elsewhere %2"_s.arg(mic).arg(quiet)));
}

// Each picker shows its own host's choice: the popover starts from the saved
// choice, and a choice made in Settings afterwards changes only Settings.
void SystemAudioJourneys::popoverKeepsItsOwnChoice()
{
    Journey j;
    ToneApp player;
    QVERIFY2(player.start(), "the tone player never played");
    saveChoiceOfTonePlayer();
    STEP(j.launch());
    const Popover popover(*m_statusArea);
    STEP(popover.open(j));
    QVERIFY(Journey::waitFor([&] { return inPopover(j, toneName) != nullptr; }));
    STEP(popover.close(j));

    STEP(showSettingsPicker(j));
    STEP(pick(j, toneName, u"Don't include system audio"_s, true));
    QVERIFY(Journey::waitFor([&] { return inMainWindow(j, invitation) != nullptr; }));

    STEP(popover.open(j));
    QVERIFY2(inPopover(j, toneName) && !inPopover(j, invitation), "the popover follows the choice made in Settings");
    STEP(popover.close(j));
}

// The popover, opened before anything was chosen, shows nothing chosen;
// opened again after the tone player was chosen in Settings, it shows that
// choice, as a recording started from it would use it.
void SystemAudioJourneys::popoverTakesAChoiceSavedSinceItWasOpen()
{
    Journey j;
    ToneApp player;
    QVERIFY2(player.start(), "the tone player never played");
    STEP(j.launch());
    const Popover popover(*m_statusArea);
    STEP(popover.open(j));
    QVERIFY(Journey::waitFor([&] { return inPopover(j, invitation) != nullptr; }));
    STEP(popover.close(j));

    STEP(showSettingsPicker(j));
    STEP(pick(j, invitation, u"Refresh app list"_s, true));
    STEP(pick(j, invitation, toneName, true));
    QVERIFY2(Journey::waitFor(
                 [&] { return inMainWindow(j, toneName, "QQuickAbstractButton") && !inMainWindow(j, invitation); }),
        "the picker does not show the chosen application");

    STEP(popover.open(j));
    QVERIFY2(Journey::waitFor([&] { return inPopover(j, toneName) && !inPopover(j, invitation); }),
        "the popover opened again does not show the choice saved since");
    STEP(popover.close(j));
}

// The Live screen hands its own choice to the live recorder: turning system
// audio off in the popover leaves the Live screen's choice as it was.
void SystemAudioJourneys::turnedOffInThePopoverIsStillCapturedLive()
{
    Journey j;
    ToneApp player;
    QVERIFY2(player.start(), "the tone player never played");
    saveChoiceOfTonePlayer();
    STEP(j.launch());
    STEP(j.goTo(u"Live Transcription"_s));
    QVERIFY(Journey::waitFor([&] { return inMainWindow(j, toneName) != nullptr; }));

    const Popover popover(*m_statusArea);
    STEP(popover.open(j));
    STEP(pick(j, toneName, u"Don't include system audio"_s, false));
    QVERIFY(Journey::waitFor([&] { return inPopover(j, invitation) != nullptr; }));
    STEP(popover.close(j));
    QVERIFY2(inMainWindow(j, toneName) && !inMainWindow(j, invitation), "the live screen follows the popover");

    STEP(j.clickText(u"Start Live Recording"_s));
    QVERIFY(j.waitForText(u"Recording live"_s, 15000));
    QVERIFY2(Journey::waitFor([&] { return ownCapturesOf(toneSink) == 1; }, 20000),
        "the live recording does not capture the live screen's choice");
}

QUILLET_JOURNEY_MAIN(SystemAudioJourneys)
#include "tst_systemaudio.moc"
