// One scene of the long-list benchmark, in a process of its own: the
// application's main window (its QML module and models, wired as the
// application wires them) over the demo service, or a bare virtualized
// ListView showing the same rows, fetched from the same service.
//
//   quillet-longmeeting --service URL --scene recording|ask|messages --view app|bare
//                       [--appearance light|dark] [--hold [--collapsed]]
//
// It prints what it measures as "key=value" lines as soon as each is known, so
// a scene that runs past QUILLET_LONGMEETING_TIMEOUT seconds (default 60) still
// reports its first figures; it then prints "timeout=<phase>" and exits with 3.
// "phase_ms" is the time that phase had run. With --hold it stops after scrolling, prints "holding", and waits to be
// ended (for a screenshot); --collapsed holds the recording's page as it opened, and
// --searched holds it after the search keystroke.

#include "service/APIClient.h"
#include "session/AppState.h"
#include "design/Appearance.h"
#include "ask/AskMemoryModel.h"
#include "core/BackupRecovery.h"
#include "design/Format.h"
#include "core/GlobalHotKey.h"
#include "core/PendingUploadRetrier.h"
#include "library/LibraryModel.h"
#include "LongMeeting.h"
#include "app/MainWindowModel.h"
#include "core/MeetingCoordinator.h"
#include "ask/MessagesModel.h"
#include "core/Preferences.h"
#include "core/QuickRecorder.h"
#include "design/QuilletPalette.h"
#include "app/RendererChoice.h"
#include "detail/RecordingDetailModel.h"
#include "core/RecordingNotifications.h"
#include "core/RecordingSearchIndex.h"
#include "app/Shell.h"
#include "app/SlicedIncubation.h"
#include "design/SingletonInstance.h"
#include "core/Subsystems.h"
#include "design/SystemAppearance.h"
#include "core/TokenStore.h"
#include "core/UpdateChecker.h"
#include "platform/UrlOpener.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <malloc.h>

// Opens one long page in a window, times it up to the frame that shows it, then scrolls it,
// searches it if it is a recording, and reports the memory it added. main checks the options,
// starts the Watchdog and calls runApp or runBare. Each signs in, settles, takes a memory baseline
// and opens the scene, and both go on to showRowsAndFinish. Measured steps end at a frame swap
// seen by FrameWatch, which must be armed before each wait, and one clock started in main serves
// them all. Scene carries the window, its FrameWatch and the row last seen from step to step.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
namespace lm = quillet::test::longmeeting;

namespace {

const QString demoEmail = QStringLiteral("demo@quillet.app");
const QString demoPassword = QStringLiteral("demo-password");
// The number of wheel notches scroll() sends, one for each frame it waits for. It is unrelated to
// the angle of 120 in each wheel event, which is Qt's value for a single notch.
constexpr int wheelSteps = 120;

// A function-local static gives the interface thread, the render thread and the watchdog's thread
// the same timer. main starts it before anything else runs, because nowMs() has no meaning on a
// timer that was not started.
QElapsedTimer &benchClock()
{
    static QElapsedTimer timer;
    return timer;
}

double nowMs()
{
    return double(benchClock().nsecsElapsed()) / 1e6;
}

void report(const char *key, double value)
{
    // Each line is flushed at once because stdout is block-buffered when it goes to a pipe, and
    // figures still in the buffer would be lost if the process were killed.
    std::printf("%s=%.1f\n", key, value);
    std::fflush(stdout);
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmRSS:   204800 kB", dropping the six characters of the label,
        // trimming and taking the first word leaves 204800, which divided by 1024 gives 200 MiB.
        // If the file cannot be opened or has no such line, the result is 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

/// Ends the process when a phase runs too long: a page that builds its rows
/// all at once can hold the interface thread for minutes.
class Watchdog
{
public:
    // The limit covers the whole run from construction on, not each phase: the thread waits once,
    // and phase() does not restart that wait. With a limit of 60 seconds and a phase that began 12
    // seconds into the run, the report gives that phase about 48000 ms.
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wake-ups and against a destructor that sets
            // the flag before this wait begins. wait_for returns true only when m_done is set, so
            // the code below runs at time-out alone.
            if (m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                return;
            std::printf("timeout=%s\nphase_ms=%.1f\n", m_phase.load(), nowMs() - m_phaseStartMs.load());
            // Zero means that setBaseline() has not been called yet, so a time-out during sign-in
            // or while the main window loads reports no memory figure.
            if (m_baselineMiB > 0)
                std::printf("rss_added_mib=%.1f\n", residentMiB() - m_baselineMiB);
            std::fflush(stdout);
            // The interface thread may be stuck in a long layout, so the process ends without
            // running destructors or exit handlers that could wait for it. _exit does not flush
            // stdio either, which is why the flush comes just before.
            _exit(3);
        })
    { }
    ~Watchdog()
    {
        {
            // The lock is held only while the flag is set. The watchdog's thread must take the
            // mutex again to return from its wait, so joining it with the lock held would
            // deadlock.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    /// The resident memory before the scene opened, for a report at time-out.
    void setBaseline(double mib) { m_baselineMiB = mib; }
    // Names the step that a time-out report will blame and notes when it began. Only the pointer
    // is kept, so the name must live as long as the watchdog; the callers pass string literals.
    void phase(const char *name)
    {
        m_phase = name;
        m_phaseStartMs = nowMs();
    }

private:
    std::atomic<const char *> m_phase {"start"};
    std::atomic<double> m_phaseStartMs {0};
    std::atomic<double> m_baselineMiB {0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    // Declared last because the thread starts in the constructor's initializer list and uses the
    // mutex, the condition variable and the atomics at once. Members declared after it would not
    // be constructed yet.
    std::thread m_thread;
};

/// Waits for the first frame on screen whose scene satisfies a condition. The
/// condition is checked as the frame is synchronized, while the interface
/// thread stands still (on the render thread when rendering is threaded), and
/// the frame counts once it has been swapped to the screen.
class FrameWatch
{
public:
    // Both connections are direct, so the handlers run on the thread that emits the signal. A
    // queued call would check the condition after the interface thread had moved on, and would
    // stamp the time when the event loop got to it instead of at the swap.
    explicit FrameWatch(QQuickWindow *window)
        : m_window(window)
    {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                // Once a frame has met the condition, the condition is not run again until the
                // next arm(). This keeps the tree walks that callers pass in from adding to later
                // frames.
                if (m_armed && !m_pending && (!m_condition || m_condition()))
                    m_pending = true;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                // Only the first swap after a matching synchronization sets the time. Later frames
                // find m_doneMs no longer negative and leave it alone.
                if (m_pending && m_doneMs < 0)
                    m_doneMs = nowMs();
            },
            Qt::DirectConnection);
    }

    /// Looks for a frame after this call that satisfies `condition` (none: any frame).
    void arm(std::function<bool()> condition = {})
    {
        // Disarming comes first and arming last, so the handlers never see a half-replaced state.
        // Clearing m_pending also means that a frame synchronized before this call, but swapped
        // after it, does not count. The update at the end asks for a frame even when nothing in
        // the scene has changed.
        m_armed = false;
        m_pending = false;
        m_doneMs = -1;
        m_condition = std::move(condition);
        m_armed = true;
        m_window->update();
    }
    /// The time of that frame, or a negative number when none came within `timeoutMs`.
    double wait(int timeoutMs)
    {
        // Some frames change nothing a condition looks at: ask for another now and then.
        QElapsedTimer waited;
        waited.start();
        while (m_doneMs < 0 && waited.elapsed() < timeoutMs) {
            // qWait runs the event loop, which the window needs to draw at all. The pause of 5 ms
            // limits only how soon this loop notices the frame; the time returned was taken at the
            // swap itself.
            QTest::qWait(5);
            if (m_doneMs < 0 && !m_pending)
                m_window->update();
        }
        // Stops later frames from running a condition whose wait is over, as such a condition may
        // refer to objects of the caller.
        m_armed = false;
        return m_doneMs;
    }

private:
    QQuickWindow *m_window;
    std::function<bool()> m_condition;
    std::atomic<bool> m_armed {false};
    std::atomic<bool> m_pending {false};
    std::atomic<double> m_doneMs {-1};
};

// ---- the scene graph of items ----------------------------------------------------

void forEachItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &visit)
{
    if (!root || !visit(root))
        return;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        forEachItem(child, visit);
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QQuickItem *found = nullptr;
    forEachItem(root, [&](QQuickItem *item) {
        // Returning false does not end the walk, so the remaining siblings are still visited. This
        // test keeps a later item with the same name from replacing the first one found.
        if (found)
            return false;
        if (item->objectName() == name)
            found = item;
        return !found;
    });
    return found;
}

QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

bool onScreen(QQuickWindow *window, QQuickItem *item)
{
    // isVisible() already takes hidden ancestors into account. An item without area is refused
    // because it shows nothing, even if its position lies inside the window.
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return rect.intersects(QRectF(0, 0, window->width(), window->height()));
}

/// The first text item on screen that shows one of `texts`.
QQuickItem *findShownText(QQuickWindow *window, const QSet<QString> &texts)
{
    QQuickItem *found = nullptr;
    forEachItem(window->contentItem(), [&](QQuickItem *item) {
        // An invisible item hides its whole subtree, so the walk can skip its children. This
        // matters because the search runs while a frame is being synchronized and its cost falls
        // within the measured time.
        if (found || !item->isVisible())
            return false;
        const QVariant text = item->property("text");
        if (text.isValid() && texts.contains(text.toString()) && onScreen(window, item))
            found = item;
        return !found;
    });
    return found;
}

QQuickItem *flickableAround(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        // Tested by class name because QQuickFlickable is not part of Qt's public C++ interface.
        // inherits() also accepts subclasses, so a ListView matches, and the search begins with
        // the item itself.
        if (i->inherits("QQuickFlickable"))
            return i;
    }
    return nullptr;
}

// Builds the set of exact strings that count as a row of the scene. findShownText compares whole
// text properties against it, so a text item that shows a row with anything added to it is not
// recognized.
QSet<QString> rowTexts(const QString &scene)
{
    QSet<QString> texts;
    if (scene == QLatin1String("recording")) {
        for (int i = 0; i < lm::segmentCount; ++i)
            texts.insert(lm::segmentText(i));
    } else if (scene == QLatin1String("ask")) {
        for (int i = 0; i < lm::exchangeCount; ++i)
            texts << lm::question(i) << lm::answer(i);
    } else {
        // The newest message also shows in the list of threads; the rows of the thread are the others.
        for (int i = 0; i < lm::messageCount - 1; ++i)
            texts.insert(lm::messageBody(i));
    }
    return texts;
}

// ---- the bare view -----------------------------------------------------------------

/// Rows of the bare view: a heading, a detail, a body and chips, as plain roles.
class RowsModel : public QAbstractListModel
{
public:
    // These roles reach the delegates in bareQml as required properties through roleNames(), and
    // BodyRole is also what runBare filters on. A role renamed here must be renamed in the
    // delegates as well, or they cannot be created.
    enum Role { HeadingRole = Qt::UserRole + 1, DetailRole, BodyRole, ChipsRole, OwnRole };
    struct Row
    {
        QString heading;
        QString detail;
        QString body;
        QStringList chips;
        bool own = false;
    };

    void setRows(QList<Row> rows)
    {
        // The reset makes the proxy and the ListView drop what they knew of the old rows and read
        // the new ones in one go, which is how runBare fills a view that is already open.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const Row &row = m_rows.at(index.row());
        switch (role) {
        case HeadingRole:
            return row.heading;
        case DetailRole:
            return row.detail;
        case Qt::DisplayRole:
        case BodyRole:
            return row.body;
        case ChipsRole:
            return row.chips;
        case OwnRole:
            return row.own;
        default:
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return {{HeadingRole, "heading"}, {DetailRole, "detail"}, {BodyRole, "body"}, {ChipsRole, "chips"},
            {OwnRole, "own"}};
    }

private:
    QList<Row> m_rows;
};

// Formats whole seconds as hours, minutes and seconds, dropping any fraction. For 3725.9 it takes
// 3725, then 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, which gives 1:02:05.
QString clockText(double seconds)
{
    const int s = int(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Turns the service's reply into rows for the bare view. The recording and ask replies are objects
// with a list inside, while the messages reply is itself an array. A reply that is not valid JSON
// gives an empty document and so no rows.
QList<RowsModel::Row> rowsOf(const QString &scene, const QJsonDocument &document)
{
    QList<RowsModel::Row> rows;
    if (scene == QLatin1String("recording")) {
        QHash<QString, QString> names;
        for (const QJsonValue &s : document.object().value("speakers").toArray()) {
            const QJsonObject speaker = s.toObject();
            // The label serves as the name when display_name is missing or null, because
            // toString() returns its argument for anything that is not a string.
            names.insert(speaker.value("label").toString(),
                speaker.value("display_name").toString(speaker.value("label").toString()));
        }
        for (const QJsonValue &s : document.object().value("segments").toArray()) {
            const QJsonObject segment = s.toObject();
            rows.append({names.value(segment.value("speaker_label").toString()),
                clockText(segment.value("start_time").toDouble()), segment.value("text").toString(), {}, false});
        }
    } else if (scene == QLatin1String("ask")) {
        // Carries the question over to the reply that follows it. A user message replaces the
        // whole exchange, which also clears the body and chips of the one before; the next message
        // by another role fills in the answer and adds the row. A question without a reply adds no
        // row.
        RowsModel::Row exchange;
        for (const QJsonValue &m : document.object().value("messages").toArray()) {
            const QJsonObject message = m.toObject();
            if (message.value("role").toString() == QLatin1String("user")) {
                exchange = {message.value("text").toString(), {}, {}, {}, true};
                continue;
            }
            exchange.body = message.value("text").toString();
            for (const QJsonValue &c : message.value("citations").toArray()) {
                const QJsonObject citation = c.toObject();
                exchange.chips.append(QStringLiteral("%1 · %2").arg(
                    citation.value("recording_title").toString(), clockText(citation.value("start_time").toDouble())));
            }
            rows.append(exchange);
        }
    } else {
        for (const QJsonValue &m : document.array()) {
            const QJsonObject message = m.toObject();
            const bool own = message.value("sender_id").toString() == QLatin1String("user-demo");
            rows.append({message.value("sender_name").toString(),
                QDateTime::fromString(message.value("created_at").toString(), Qt::ISODateWithMs)
                    .toString(QStringLiteral("MMM d, HH:mm")),
                message.value("body").toString(), {}, own});
        }
    }
    return rows;
}

// Builds the QML of the bare window as text. The object names searchField and matchCount are the
// ones searchKeystroke looks for, and the context property "rows" must be set before this text is
// loaded.
QString bareQml(const QString &scene, bool dark)
{
    const QString background = dark ? QStringLiteral("#1c1c1e") : QStringLiteral("#ffffff");
    const QString text = dark ? QStringLiteral("#f2f2f7") : QStringLiteral("#1c1c1e");
    const QString muted = dark ? QStringLiteral("#98989f") : QStringLiteral("#6c6c70");
    const QString bubble = dark ? QStringLiteral("#2c2c2e") : QStringLiteral("#f2f2f7");
    QString delegate;
    if (scene == QLatin1String("recording")) {
        delegate = QStringLiteral(R"(Column {
            required property string heading
            required property string detail
            required property string body
            x: 20; width: list.width - 40; spacing: 4
            Row { spacing: 8
                Text { text: heading; font.bold: true; font.pixelSize: 13; color: "#4f7cff" }
                Text { text: detail; font.pixelSize: 12; color: "%MUTED%" } }
            Text { width: parent.width; text: body; wrapMode: Text.Wrap; font.pixelSize: 14; color: "%TEXT%" } })");
    } else if (scene == QLatin1String("ask")) {
        delegate = QStringLiteral(R"(Column {
            required property string heading
            required property string body
            required property var chips
            x: 20; width: list.width - 40; spacing: 8
            Rectangle { anchors.right: parent.right; width: Math.min(parent.width * 0.7, q.implicitWidth + 24)
                height: q.height + 16; radius: 12; color: "#4f7cff"
                Text { id: q; x: 12; y: 8; width: parent.width - 24; text: heading; wrapMode: Text.Wrap
                    font.pixelSize: 14; color: "white" } }
            Text { width: parent.width; text: body; wrapMode: Text.Wrap; font.pixelSize: 14; color: "%TEXT%" }
            Flow { width: parent.width; spacing: 6
                Repeater { model: chips
                    Rectangle { required property string modelData
                        width: chip.implicitWidth + 16; height: chip.implicitHeight + 8; radius: 8; color: "%BUBBLE%"
                        Text { id: chip; x: 8; y: 4; text: modelData; font.pixelSize: 12; color: "%MUTED%" } } } } })");
    } else {
        delegate = QStringLiteral(R"(Item {
            required property string heading
            required property string detail
            required property string body
            required property bool own
            width: list.width; height: bubble.height
            Rectangle { id: bubble; x: own ? parent.width - width - 20 : 20
                width: Math.min(parent.width * 0.7, Math.max(b.implicitWidth, h.implicitWidth) + 24)
                height: h.height + b.height + 22; radius: 12; color: own ? "#4f7cff" : "%BUBBLE%"
                Text { id: h; x: 12; y: 8; text: heading + "  " + detail; font.pixelSize: 11
                    color: own ? "white" : "%MUTED%" }
                Text { id: b; x: 12; y: h.height + 14; width: parent.width - 24; text: body; wrapMode: Text.Wrap
                    font.pixelSize: 14; color: own ? "white" : "%TEXT%" } } })");
    }
    QString qml = QStringLiteral(R"(import QtQuick
import QtQuick.Controls.Basic
Window {
    width: 1240; height: 800; visible: true; title: "Bare list"; color: "%BG%"
    property string matchText: ""
    TextField { id: field; objectName: "searchField"; x: 20; y: 12; width: 400; visible: %SEARCH%
        placeholderText: "Search"
        onTextEdited: { rows.setFilterFixedString(text); matchText = text === "" ? "" : rows.rowCount() + " matches" } }
    Text { objectName: "matchCount"; x: 440; y: 22; text: matchText; color: "%MUTED%"; visible: matchText !== "" }
    ListView { id: list; objectName: "rowList"; y: 60; width: parent.width; height: parent.height - 60
        clip: true; spacing: 12; model: rows
        onCountChanged: if (%AT_END% && count > 0) Qt.callLater(positionViewAtEnd)
        delegate: %DELEGATE% }
}
)");
    // The delegate goes in first because it contains colour placeholders of its own, which the
    // replacements below then fill in together with those of the window.
    qml.replace(QLatin1String("%DELEGATE%"), delegate);
    qml.replace(QLatin1String("%SEARCH%"), scene == QLatin1String("recording") ? "true" : "false");
    // Only the messages scene jumps to its end when rows arrive, so it opens at the newest
    // message, as scroll() expects when it turns the wheel the other way.
    qml.replace(QLatin1String("%AT_END%"), scene == QLatin1String("messages") ? "true" : "false");
    qml.replace(QLatin1String("%BG%"), background);
    qml.replace(QLatin1String("%TEXT%"), text);
    qml.replace(QLatin1String("%MUTED%"), muted);
    qml.replace(QLatin1String("%BUBBLE%"), bubble);
    return qml;
}

// ---- the measured steps ------------------------------------------------------------

struct Scene
{
    // The initializers depend on the order of the members: the frame watch needs the window and
    // the texts need the name, so both name and window must stay declared ahead of them.
    Scene(QString sceneName, QObject *root)
        : name(std::move(sceneName))
        , window(qobject_cast<QQuickWindow *>(root))
        , frames(std::make_unique<FrameWatch>(window))
        , texts(rowTexts(name))
    { }

    QString name;
    QQuickWindow *window = nullptr;
    std::unique_ptr<FrameWatch> frames;
    QSet<QString> texts;
    // A guarded pointer, because a virtualized list may destroy the row once it leaves the view.
    // It then reads as null, and the steps that start from it have to check for that.
    QPointer<QQuickItem> row; ///< a row seen on screen
};

/// Waits for a frame showing one of the scene's rows; its time, or negative.
double waitForRows(Scene &scene, int timeoutMs)
{
    // The condition also records the row it found, as later steps look for the list and the search
    // field around it. It may write to the scene from the render thread because the interface
    // thread is blocked during synchronization.
    scene.frames->arm([&scene] {
        QQuickItem *row = findShownText(scene.window, scene.texts);
        if (row)
            scene.row = row;
        return row != nullptr;
    });
    return scene.frames->wait(timeoutMs);
}

/// Turns the wheel over the list holding the row that was seen, one notch a
/// frame; reports the frame times and how far the list moved.
bool scroll(Scene &scene, Watchdog &watchdog)
{
    watchdog.phase("scroll");
    QQuickItem *flickable = scene.row ? flickableAround(scene.row) : nullptr;
    if (!flickable) {
        std::printf("error=no scrolling list around the rows\n");
        return false;
    }
    const QPointF point = flickable->mapToScene(QPointF(flickable->width() / 2, flickable->height() / 2));
    // A message thread opens at its newest message and is read backwards.
    const int notch = scene.name == QLatin1String("messages") ? 120 : -120;
    const double startY = flickable->property("contentY").toDouble();
    std::vector<double> frameMs;
    double last = nowMs();
    for (int i = 0; i < wheelSteps; ++i) {
        QWheelEvent wheel(point, scene.window->mapToGlobal(point), QPoint(), QPoint(0, notch), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        // Flickable takes the wheel's speed from the events' times.
        wheel.setTimestamp(ulong(nowMs()));
        QCoreApplication::sendEvent(scene.window, &wheel);
        scene.frames->arm();
        const double done = scene.frames->wait(5000);
        // After 5 seconds without a frame the loop stops, and the figures below come from the
        // frames gathered so far.
        if (done < 0)
            break;
        // Each time runs from one swap to the next, so it covers the handling of the wheel event,
        // the drawing and the short pause in wait(). The first is counted from just before the
        // loop.
        frameMs.push_back(done - last);
        last = done;
    }
    if (frameMs.empty()) {
        std::printf("error=no frames while scrolling\n");
        return false;
    }
    std::sort(frameMs.begin(), frameMs.end());
    report("scroll_median_ms", frameMs.at(frameMs.size() / 2));
    // With all 120 frames the sorted times are read at index 60 for the median and at index 114
    // for the 95th percentile. The min() keeps the index inside the list however few frames there
    // are.
    report("scroll_p95_ms", frameMs.at(std::min(frameMs.size() - 1, size_t(double(frameMs.size()) * 0.95))));
    // The distance is absolute, since messages are scrolled backwards and contentY falls there.
    report("scroll_px", std::abs(flickable->property("contentY").toDouble() - startY));
    return true;
}

/// Types one letter into the transcript search and waits for the match count to show.
bool searchKeystroke(Scene &scene, Watchdog &watchdog)
{
    watchdog.phase("search");
    // The transcript's own search, not another screen's field of the same name
    // (the library beside the page has one).
    QQuickItem *page = scene.row ? flickableAround(scene.row) : nullptr;
    // In the bare view the search field sits beside the list and not inside it, so the lookup goes
    // back to the whole window. In the application's recording scene the row is the transcript's
    // header and the page around it is searched first.
    if (!page || (!findItem(page, QStringLiteral("searchField")) && !findItem(page, QStringLiteral("searchToggle"))))
        page = scene.window->contentItem();
    QQuickItem *field = findItem(page, QStringLiteral("searchField"));
    if (!field || !field->isVisible()) {
        // The field may be folded away or not created yet. Clicking the toggle asks for it, and
        // the field is looked up afresh on each try because it may come into being only then.
        if (QQuickItem *toggle = findItem(page, QStringLiteral("searchToggle")))
            QMetaObject::invokeMethod(toggle, "clicked");
        (void)QTest::qWaitFor([&] {
            field = findItem(page, QStringLiteral("searchField"));
            return field && field->isVisible();
        });
    }
    if (!field) {
        std::printf("error=no search field\n");
        return false;
    }
    field->forceActiveFocus();
    (void)QTest::qWaitFor([&] { return field->hasActiveFocus(); });
    // Draws one frame after the focus change, so that showing the field and its cursor is not
    // counted in the time of the keystroke.
    scene.frames->arm();
    scene.frames->wait(2000);
    const double start = nowMs();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // sendEvent returns only after the event has been handled, so filtering done in the text
    // handler falls between the start time and the frame awaited below.
    QCoreApplication::sendEvent(scene.window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QCoreApplication::sendEvent(scene.window, &release);
    // Armed after the key events, so the frame found here was synchronized with the letter already
    // typed. The count must be visible and not empty, because the bare view keeps the item in
    // place with empty text before a search.
    scene.frames->arm([page] {
        QQuickItem *count = findItem(page, QStringLiteral("matchCount"));
        return count && count->isVisible() && !count->property("text").toString().isEmpty();
    });
    const double done = scene.frames->wait(600000);
    if (done < 0) {
        std::printf("error=no match count after a keystroke\n");
        return false;
    }
    report("search_ms", done - start);
    if (QQuickItem *count = findItem(page, QStringLiteral("matchCount")))
        std::printf("search_matches=%s\n", qPrintable(count->property("text").toString()));
    return true;
}

// Lets pending work finish, then has malloc hand free heap pages back to the system. Otherwise a
// scene could reuse pages freed during start-up, and its memory would not show as growth over the
// baseline.
void settle()
{
    QTest::qWait(800);
    malloc_trim(0);
    QTest::qWait(200);
}

/// How a scene ends: measured, or held for a screenshot, with or without a search typed.
enum class Hold { no, afterScroll, afterSearch };

/// The rest of a scene once its rows are on screen: memory, scrolling, search.
/// Negative: holding for a screenshot.
int finishScene(Scene &scene, double baselineMiB, Hold hold, Watchdog &watchdog)
{
    QTest::qWait(300);
    // Sampled before scrolling and again at the end, and the larger figure is reported. If the
    // page adds 180 MiB when it opens and only 150 MiB remain after the scroll, the result is 180.
    double added = residentMiB() - baselineMiB;
    if (!scroll(scene, watchdog))
        return 1;
    if (hold == Hold::afterScroll) {
        std::printf("holding\n");
        std::fflush(stdout);
        return -1;
    }
    // Only the recording scene has a transcript search. With a hold after the search, the other
    // two scenes simply hold here once they have been scrolled.
    if (scene.name == QLatin1String("recording") && !searchKeystroke(scene, watchdog))
        return 1;
    if (hold == Hold::afterSearch) {
        std::printf("holding\n");
        std::fflush(stdout);
        return -1;
    }
    QTest::qWait(300);
    added = std::max(added, residentMiB() - baselineMiB);
    report("rss_added_mib", added);
    return 0;
}

/// Waits for the rows of a scene opened at `start` (negative: already shown), then measures the rest.
int showRowsAndFinish(Scene &scene, double start, double baselineMiB, Hold hold, Watchdog &watchdog)
{
    if (start >= 0) {
        // This limit of ten minutes is longer than the default watchdog's, so on a default run a
        // page that never shows its rows ends with the watchdog's time-out and not with the error
        // below.
        const double shown = waitForRows(scene, 600000);
        if (shown < 0) {
            std::printf("error=no rows on screen\n");
            return 1;
        }
        report("open_ms", shown - start);
    }
    const int result = finishScene(scene, baselineMiB, hold, watchdog);
    // A negative result means the scene is being held, and the event loop then keeps the window
    // drawn and responsive until the process is ended.
    return result < 0 ? QApplication::exec() : result;
}

// ---- the application ---------------------------------------------------------------

/// The application's long-lived objects, made as the application makes them,
/// with the session kept in memory and pointed at `service`.
struct AppObjects
{
    // The order of the members is the order of construction, and each one takes pointers or
    // references to those above it. The engine comes last so that it is destroyed first, while the
    // objects its QML uses still exist.
    QNetworkAccessManager network;
    Preferences preferences;
    InMemoryTokenStore tokens;
    PortalSystemAppearance system;
    Appearance appearance;
    QuilletPalette palette;
    Format format {Format::Clock()};
    AppState appState;
    Subsystems parts;
    DesktopUrlOpener urls;
    Shell shell;
    SlicedIncubation incubation;
    QQmlApplicationEngine engine;

    // The comma expression stores the scheme in the preferences before Appearance receives them,
    // so the requested scheme is already there when Appearance is constructed.
    AppObjects(const QUrl &service, const QString &scheme)
        : appearance((preferences.setValue(Appearance::settingsKey, scheme), &preferences), &system)
        , palette(&appearance)
        , appState(service, &tokens, &network)
        , parts(makeSubsystems(appState, preferences))
        , shell(parts.quickRecorder.get(), parts.backupRecovery.get(), parts.updateChecker.get(), &urls)
    {
        shell.setSearchIndex(parts.searchIndex.get());
        // Set before runApp loads the QML, so that asynchronous creation is driven by this
        // controller from the first page on. The engine does not own the controller, which
        // therefore has to outlive it.
        engine.setIncubationController(&incubation);
        // The singletons must be in place before the QML that refers to them is loaded, which
        // runApp does only after this constructor has finished.
        SingletonInstance<Appearance>::install(&appearance);
        SingletonInstance<QuilletPalette>::install(&palette);
        SingletonInstance<Format>::install(&format);
        SingletonInstance<AppState>::install(&appState);
        SingletonInstance<Shell>::install(&shell);
    }
};

template <typename T> T *findObject(QQuickWindow *window)
{
    // Tries the window's QObject children first, then the children of each item in the visual
    // tree, as an object declared inside a loaded page may not be a QObject descendant of the
    // window. The result is null if there is none.
    T *found = window->findChild<T *>();
    forEachItem(window->contentItem(), [&](QQuickItem *item) {
        if (!found)
            found = item->findChild<T *>();
        return !found;
    });
    return found;
}

int runApp(
    const QUrl &service, const QString &sceneName, const QString &scheme, Hold hold, bool collapsed, Watchdog &watchdog)
{
    AppObjects app(service, scheme);
    watchdog.phase("sign-in");
    // A separate client without a token fetches the login, and its token is handed to appState
    // only after the window is shown. QCoro::waitFor runs an event loop until the task is done, so
    // network replies still arrive.
    APIClient client(service, std::nullopt, &app.network);
    const LoginResult login = QCoro::waitFor(client.logIn(demoEmail, demoPassword));
    if (!login.token) {
        std::printf("error=sign-in failed\n");
        return 1;
    }
    app.engine.addImportPath(QStringLiteral("qrc:/"));
    app.engine.load(QUrl(QStringLiteral("qrc:/Quillet/Main.qml")));
    if (app.engine.rootObjects().isEmpty())
        return 1;
    Scene scene(sceneName, app.engine.rootObjects().constFirst());
    // The app shows its window once placed on the screen; shown here at its first-launch size.
    if (scene.window)
        scene.window->show();
    QCoro::waitFor(app.appState.signIn(*login.token));

    watchdog.phase("main window");
    // Polls for up to 20 seconds, since the object is looked up in the page that appears after
    // sign-in and may not exist when signIn returns.
    MainWindowModel *main = nullptr;
    (void)QTest::qWaitFor([&] { return (main = findObject<MainWindowModel>(scene.window)) != nullptr; }, 20000);
    if (!main) {
        std::printf("error=no main window\n");
        return 1;
    }
    // Every scene starts from the library, once it has loaded.
    (void)QTest::qWaitFor(
        [&] {
            const LibraryModel *library = findObject<LibraryModel>(scene.window);
            return library && !library->isLoading() && !library->canLoadMore()
                && findShownText(scene.window, {lm::recordingTitle}) != nullptr;
        },
        20000);
    // The baseline is taken after this, so that memory used by the library and the window is not
    // charged to the scene.
    settle();
    double baseline = 0;
    double start = 0;
    if (sceneName == QLatin1String("recording")) {
        baseline = residentMiB();
        watchdog.setBaseline(baseline);
        watchdog.phase("open");
        start = nowMs();
        app.appState.openRecording(lm::recordingId);
        // The page is there once its transcript card is. A page still being
        // made holds a header whose bindings have not run yet, visible by
        // default: the card counts once the transcript it shows has loaded.
        scene.frames->arm([&scene] {
            QQuickItem *header = findItem(scene.window, QStringLiteral("transcriptHeader"));
            if (!header || !header->isVisible())
                return false;
            // Climbs from the header to the nearest ancestor whose model property is a
            // RecordingDetailModel. An ancestor without one yields a null pointer and is passed
            // over.
            for (QQuickItem *page = header->parentItem(); page; page = page->parentItem()) {
                if (auto *model = page->property("model").value<RecordingDetailModel *>())
                    return model->transcript().has_value();
            }
            return false;
        });
        const double page = scene.frames->wait(600000);
        if (page < 0) {
            std::printf("error=the page did not show its transcript\n");
            return 1;
        }
        report("page_ms", page - start);
        if (collapsed) {
            std::printf("holding\n");
            std::fflush(stdout);
            return QApplication::exec();
        }
        // The reader opens the transcript.
        watchdog.phase("expand");
        QQuickItem *header = findItem(scene.window, QStringLiteral("transcriptHeader"));
        QQuickItem *card = header;
        // Climbs to the first ancestor that has an expanded property, or to null if none has.
        // Checking its value before the click matters, as a click on a transcript that is already
        // open would fold it.
        while (card && !card->property("expanded").isValid())
            card = card->parentItem();
        const double expandStart = nowMs();
        if (card && !card->property("expanded").toBool())
            QMetaObject::invokeMethod(header, "clicked");
        scene.frames->arm();
        const double expanded = scene.frames->wait(600000);
        report("expand_ms", expanded - expandStart);
        // Adds the two measured parts and leaves out the work between them. If the page took 400
        // ms and the transcript 250 ms, open_ms is 650, whatever the lookups in between cost.
        report("open_ms", page - start + expanded - expandStart);
        // The page scrolls as a whole, the transcript within it.
        scene.row = header;
        start = -1; // reported above
    } else {
        const bool ask = sceneName == QLatin1String("ask");
        // Selects the screen before the baseline is taken, so the scene measures opening the long
        // thread and not building the screen around it.
        main->select(ask ? QStringLiteral("ask") : QStringLiteral("messages"));
        QObject *model = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Both branches are cast to QObject because the two sides of the conditional need
                // one common type. The casts back below are correct because they depend on the
                // same flag.
                model = ask ? static_cast<QObject *>(findObject<AskMemoryModel>(scene.window))
                            : static_cast<QObject *>(findObject<MessagesModel>(scene.window));
                return model && model->property("threads").toList().size() > 1;
            },
            20000);
        if (!model) {
            std::printf("error=no %s screen\n", qPrintable(sceneName));
            return 1;
        }
        settle();
        baseline = residentMiB();
        watchdog.setBaseline(baseline);
        watchdog.phase("open");
        start = nowMs();
        if (ask)
            static_cast<AskMemoryModel *>(model)->openThreadLater(lm::askThreadId);
        else
            static_cast<MessagesModel *>(model)->selectThreadLater(lm::dmThreadId);
    }
    return showRowsAndFinish(scene, start, baseline, hold, watchdog);
}

// ---- the bare view ------------------------------------------------------------------

QJsonDocument fetch(QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &body = {})
{
    QNetworkReply *reply = body.isEmpty() ? network.get(request) : network.post(request, body);
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 60000);
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return document;
}

int runBare(const QUrl &service, const QString &sceneName, const QString &scheme, Hold hold, Watchdog &watchdog)
{
    QNetworkAccessManager network;
    QNetworkRequest login(QUrl(service.toString() + QStringLiteral("/auth/login")));
    login.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QString token = fetch(network, login,
        QJsonDocument(QJsonObject {{"email", demoEmail}, {"password", demoPassword}}).toJson(QJsonDocument::Compact))
                              .object()
                              .value("access_token")
                              .toString();
    if (token.isEmpty()) {
        std::printf("error=sign-in failed\n");
        return 1;
    }
    // The models are declared before the engine so that they outlive it. The window's bindings and
    // its list use the proxy until the engine is destroyed.
    RowsModel rows;
    QSortFilterProxyModel filtered;
    filtered.setSourceModel(&rows);
    filtered.setFilterRole(RowsModel::BodyRole);
    filtered.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QQmlApplicationEngine engine;
    // Must come before loadData, because the root window's bindings look up "rows" as soon as they
    // are evaluated.
    engine.rootContext()->setContextProperty(QStringLiteral("rows"), &filtered);
    engine.loadData(bareQml(sceneName, scheme == QLatin1String("dark")).toUtf8());
    if (engine.rootObjects().isEmpty())
        return 1;
    Scene scene(sceneName, engine.rootObjects().constFirst());
    (void)QTest::qWaitForWindowExposed(scene.window);
    settle();
    // The window is already open with an empty list at this point, so the baseline includes the
    // window and the QML engine but none of the rows.
    const double baseline = residentMiB();
    watchdog.setBaseline(baseline);
    watchdog.phase("open");
    const QString path = sceneName == QLatin1String("recording")
        ? QStringLiteral("/recordings/%1/transcript").arg(lm::recordingId)
        : sceneName == QLatin1String("ask") ? QStringLiteral("/memory/threads/%1").arg(lm::askThreadId)
                                            : QStringLiteral("/dms/%1/messages").arg(lm::dmThreadId);
    QNetworkRequest request(QUrl(service.toString() + path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The clock starts before the request, so open_ms for the bare view includes the fetch, the
    // parsing and the building of the rows, as the application's own figure includes loading its
    // data.
    const double start = nowMs();
    rows.setRows(rowsOf(sceneName, fetch(network, request)));
    return showRowsAndFinish(scene, start, baseline, hold, watchdog);
}

} // namespace

int main(int argc, char *argv[])
{
    benchClock().start();
    // Both the application's page and the bare view draw as the application does.
    quillet::chooseRenderer();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setOrganizationName(QStringLiteral("Quillet"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serviceOption(
        QStringLiteral("service"), QStringLiteral("Base URL of the service."), QStringLiteral("url"));
    const QCommandLineOption sceneOption(
        QStringLiteral("scene"), QStringLiteral("recording, ask or messages."), QStringLiteral("scene"));
    const QCommandLineOption viewOption(QStringLiteral("view"), QStringLiteral("app or bare."), QStringLiteral("view"));
    const QCommandLineOption appearanceOption(QStringLiteral("appearance"), QStringLiteral("light or dark."),
        QStringLiteral("scheme"), QStringLiteral("light"));
    const QCommandLineOption holdOption(QStringLiteral("hold"), QStringLiteral("Stay open after scrolling."));
    const QCommandLineOption collapsedOption(QStringLiteral("collapsed"),
        QStringLiteral("With --hold, the recording's page stays as it opened, its transcript folded."));
    const QCommandLineOption searchedOption(QStringLiteral("searched"),
        QStringLiteral("With --hold, the recording's page holds after the search keystroke."));
    parser.addOptions(
        {serviceOption, sceneOption, viewOption, appearanceOption, holdOption, collapsedOption, searchedOption});
    parser.process(app);

    const QUrl service(parser.value(serviceOption));
    const QString scene = parser.value(sceneOption);
    const QString view = parser.value(viewOption);
    const QString scheme = parser.value(appearanceOption);
    if (!service.isValid() || service.scheme() != QLatin1String("http") || service.host() != QLatin1String("127.0.0.1")
        || !QStringList {"recording", "ask", "messages"}.contains(scene) || !QStringList {"app", "bare"}.contains(view)
        || !QStringList {"light", "dark"}.contains(scheme)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    // Gives 0 when the variable is unset or not a number, and the line below then uses 60 seconds,
    // as it does for a negative value. A held scene gets a whole day instead.
    const int timeout = qEnvironmentVariableIntValue("QUILLET_LONGMEETING_TIMEOUT");
    Watchdog watchdog(parser.isSet(holdOption) ? 24 * 3600 : (timeout > 0 ? timeout : 60));
    const Hold hold = !parser.isSet(holdOption) ? Hold::no
        : parser.isSet(searchedOption)          ? Hold::afterSearch
                                                : Hold::afterScroll;
    // The collapsed option counts only together with --hold. The exit code is 0 after a full
    // measurement, 1 after a failed step and 2 for bad options, while the watchdog uses 3.
    return view == QLatin1String("app")
        ? runApp(service, scene, scheme, hold, hold != Hold::no && parser.isSet(collapsedOption), watchdog)
        : runBare(service, scene, scheme, hold, watchdog);
}
