// The drawing rules of the recorder's views (processing checklist, recording
// window, floating panel placement) and the popover's sections per phase.
#include "recorder/FloatingPanel.h"
#include "recorder/ProcessingSteps.h"
#include "recorder/RecordingHUDModel.h"

#include "RecorderTestSupport.h"
#include "design/SingletonInstance.h"
#include "design/Appearance.h"
#include "design/QuilletPalette.h"
#include "design/SystemAppearance.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Runs the recorder's drawing rules as Qt Test cases, partly against plain models and static
// functions and partly against live QML. The pure cases feed in a status, a level or a rectangle
// and compare the result with worked numbers. The QML cases build a view from the app's resources,
// drive its model, and read visibility, text and geometry back from items found by object name.
// Popover cases share one order: install the singletons, create the engine, create the popover,
// then uninstall the singletons at the end. The import here links the statically built QML module,
// whose types the views need.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using namespace quillet::test;
using quilletkit::RecordingStatus;

namespace {

/// The visible sections of a popover, by object name.
QStringList visibleSections(QQuickItem *root)
{
    // The result follows this fixed list, not the order in the item tree, so a test can compare it
    // with a literal list. A section missing from the tree is skipped just like a hidden one.
    QStringList out;
    for (const QString &name : {"signedOutSection", "recordSection", "uploadingSection", "processingSection",
             "doneSection", "failedSection"}) {
        auto *item = root->findChild<QQuickItem *>(name);
        // isVisible() is the effective state: a section inside a hidden parent counts as hidden
        // even if its own flag is true.
        if (item && item->isVisible())
            out << name;
    }
    return out;
}

/// The shown controls of `layout` and of the layouts and positioners inside
/// it, each with its rectangle in `root`'s coordinates; siblings are grouped.
void shownControls(QQuickItem *layout, QQuickItem *root, QList<QList<std::pair<QString, QRectF>>> &groups)
{
    // One group holds the direct children of one layout. Only siblings end up together, so a later
    // overlap check never compares a layout with the controls it contains, which would of course
    // intersect.
    QList<std::pair<QString, QRectF>> group;
    for (QQuickItem *child : layout->childItems()) {
        if (!child->isVisible() || child->width() <= 0 || child->height() <= 0)
            continue;
        // The name serves failure messages only: the object name first, then the shown text, then
        // the class name, so that an anonymous item can still be recognised.
        QString name = child->objectName();
        if (name.isEmpty())
            name = child->property("text").toString();
        if (name.isEmpty())
            name = QString::fromLatin1(child->metaObject()->className());
        // Mapping into the root's coordinates makes rectangles from different nesting depths
        // comparable with each other and with the popover's bounds.
        group.append({name, child->mapRectToItem(root, QRectF(0, 0, child->width(), child->height()))});
        // A nested layout is recorded as one control of this group and then opened up as a group
        // of its own. Other items, such as buttons, are not entered, since their inner parts may
        // lie over each other by design.
        if (child->inherits("QQuickLayout") || child->inherits("QQuickBasePositioner"))
            shownControls(child, root, groups);
    }
    groups.append(group);
}

/// The quick recorder's popover showing `model`; null (with a warning) when it cannot be made.
std::unique_ptr<QObject> makePopover(QQmlEngine &engine, QObject *model)
{
    // The import path lets the engine find the module inside the resources; it has to be set
    // before the component is loaded.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillet/recorder/QuickRecorderPopover.qml")));
    // The model goes in as an initial property, so it is there before the first bindings are
    // evaluated. Setting it afterwards would let them run once without a model, and the warnings
    // could fail tests that forbid them. The caller owns the object and must destroy it before the
    // engine, which the tests get by declaring the engine first.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"model", QVariant::fromValue(model)}}));
    if (!object)
        qWarning() << component.errorString();
    return object;
}

} // namespace

// Each private slot is a test case, run in the order of declaration on one shared instance. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row. The
// column types must match the QFETCH types exactly.
class RecorderViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checklistRows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QStringList>("states");
        // The four states in a row stand for the checklist's steps in order: uploaded,
        // transcribing audio, writing summary, ready.
        const QString d = QStringLiteral("done"), p = QStringLiteral("inProgress"), n = QStringLiteral("notStarted");
        // Several statuses can share one picture and differ only in progress: uploaded (0.10) and
        // queued (0.25) both keep the first step in progress, and transcribing and transcribed
        // both keep the second.
        QTest::newRow("uploaded") << "uploaded" << 0.10 << QStringList {p, n, n, n};
        QTest::newRow("queued") << "queued" << 0.25 << QStringList {p, n, n, n};
        QTest::newRow("transcribing") << "transcribing" << 0.45 << QStringList {d, p, n, n};
        QTest::newRow("transcribed") << "transcribed" << 0.65 << QStringList {d, p, n, n};
        QTest::newRow("summarizing") << "summarizing" << 0.85 << QStringList {d, d, p, n};
        // Ready marks its own step as done rather than in progress, so no step is left running at
        // 1.0. Failed, below, goes the other way: nothing started and no progress.
        QTest::newRow("ready") << "ready" << 1.0 << QStringList {d, d, d, d};
        QTest::newRow("failed") << "failed" << 0.0 << QStringList {n, n, n, n};
        // A status word the model does not know must read like "uploaded", with the same progress
        // and the same rows, so an unfamiliar word still gives a usable checklist.
        QTest::newRow("unknown word") << "archived" << 0.10 << QStringList {p, n, n, n};
    }

    void checklistRows()
    {
        // The status enters as the wire word, so this covers the parsing as well as the mapping to
        // rows and progress.
        QFETCH(QString, status);
        QFETCH(double, progress);
        QFETCH(QStringList, states);
        ProcessingStepsModel model;
        model.setStatusWire(status);
        QCOMPARE(model.progress(), progress);
        QStringList seen;
        for (const QVariant &row : model.rows())
            seen << row.toMap().value(QStringLiteral("state")).toString();
        QCOMPARE(seen, states);
    }

    void checklistAccessibleNames()
    {
        ProcessingStepsModel model;
        model.setStatus(RecordingStatus::summarizing);
        QStringList names;
        for (const QVariant &row : model.rows())
            names << row.toMap().value(QStringLiteral("accessibleName")).toString();
        // Each name joins the step's title and its state in words. The third step's title,
        // "Writing summary", differs from the status label "Summarizing" checked below; the two
        // texts are separate.
        QCOMPARE(names,
            (QStringList {"Uploaded: done", "Transcribing audio: done", "Writing summary: in progress",
                "Ready: not started yet"}));
        QCOMPARE(processing::label(RecordingStatus::summarizing), QStringLiteral("Summarizing"));
    }

    void hudBars_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("reducedMotion");
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<double>("dot");
        // The heights grow from a rest height of 3 by level times a share of 13, the share being
        // 0.6, 0.8, 1, 0.8, 0.6 from left to right. At level 1 the second bar is 3 + 0.8 × 13 =
        // 13.4. The dot scales as 1 + level / 2.
        QTest::newRow("full") << 1.0 << false << false << QList<double> {10.8, 13.4, 16, 13.4, 10.8} << 1.5;
        // Half the level halves only the part above the rest height: the middle bar is 3 + 0.5 ×
        // 13 = 9.5, not 8, and the dot is 1.25.
        QTest::newRow("half") << 0.5 << false << false << QList<double> {6.9, 8.2, 9.5, 8.2, 6.9} << 1.25;
        // A level above one is capped at one, so 3.0 gives the same bars and dot as "full".
        QTest::newRow("above one") << 3.0 << false << false << QList<double> {10.8, 13.4, 16, 13.4, 10.8} << 1.5;
        QTest::newRow("silent") << 0.0 << false << false << QList<double> {3, 3, 3, 3, 3} << 1.0;
        // Paused and reduced motion each flatten the bars and the dot to their rest values even at
        // full level.
        QTest::newRow("paused") << 1.0 << true << false << QList<double> {3, 3, 3, 3, 3} << 1.0;
        QTest::newRow("reduced motion") << 1.0 << false << true << QList<double> {3, 3, 3, 3, 3} << 1.0;
    }

    void hudBars()
    {
        QFETCH(double, level);
        QFETCH(bool, paused);
        QFETCH(bool, reducedMotion);
        QFETCH(QList<double>, heights);
        QFETCH(double, dot);
        // The heights are compared with a small tolerance because products such as 0.6 × 13 are
        // not exact in binary floating point.
        for (int i = 0; i < 5; ++i)
            QVERIFY(qAbs(RecordingHUDModel::barHeight(i, 5, level, paused, reducedMotion) - heights.at(i)) < 1e-9);
        QCOMPARE(RecordingHUDModel::dotScale(level, paused, reducedMotion), dot);
    }

    void hudSummaryAndActions()
    {
        // One model is changed step by step, and earlier settings stay in place, so each check
        // also shows which text wins: a failure notice over paused, and paused over the name of
        // the captured app.
        RecordingHUDModel hud;
        hud.setElapsed(5);
        QCOMPARE(hud.accessibilitySummary(), QStringLiteral("Recording microphone, 0:05"));
        hud.setCapturingAppName(QStringLiteral("Zoom"));
        QCOMPARE(hud.accessibilitySummary(), QStringLiteral("Recording Zoom and microphone, 0:05"));
        hud.setPaused(true);
        // 65 seconds must carry into the minutes and read 1:05.
        hud.setElapsed(65);
        QCOMPARE(hud.accessibilitySummary(), QStringLiteral("Recording paused at 1:05"));
        hud.setCaptureFailureNotice(QStringLiteral("Microphone capture stopped."));
        QCOMPARE(hud.accessibilitySummary(), QStringLiteral("Microphone capture stopped."));

        int pauses = 0, stops = 0;
        hud.togglePause(); // no action yet: nothing happens
        hud.setOnTogglePause([&] { ++pauses; });
        hud.setOnStop([&] { ++stops; });
        hud.togglePause();
        hud.stop();
        // The count is one although togglePause() was called twice: the call made before a handler
        // was set is dropped, not kept for later.
        QCOMPARE(pauses, 1);
        QCOMPARE(stops, 1);
    }

    void panelPlacement()
    {
        const QRect visible(0, 0, 1440, 875);
        // The margin is 20 on both sides: x = 1440 − 330 − 20 = 1090 and y = 20.
        QCOMPARE(FloatingPanel::placedOrigin(FloatingPanel::Placement::TopRight, visible, QSize(330, 110)),
            QPoint(1090, 20));
        // The panel is centred vertically: (875 − 40) / 2 = 417.5, which becomes 417 in whole
        // pixels.
        QCOMPARE(FloatingPanel::placedOrigin(FloatingPanel::Placement::LeftMiddle, visible, QSize(240, 40)),
            QPoint(20, 417));
        // A second screen to the right.
        QCOMPARE(FloatingPanel::placedOrigin(
                     FloatingPanel::Placement::TopRight, QRect(1440, 30, 1920, 1050), QSize(330, 110)),
            QPoint(3010, 50));
    }

    void popoverSectionFollowsSignInAndPhase()
    {
        // QML reports binding and type errors as warnings that carry the file's qrc:/ address, so
        // a match turns them into test failures. It is set before the engine exists, to catch
        // errors during creation too.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/")));
        ModelRig rig;
        // The state is installed before the engine and the popover are made, so that the QML side
        // finds this rig's state from its first evaluation on.
        SingletonInstance<AppState>::install(rig.state.get());
        QQmlEngine engine;
        const std::unique_ptr<QObject> object = makePopover(engine, rig.model.get());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(root);
        // In a window, as the tray shows it, so its sections are laid out as they come.
        QQuickWindow window;
        root->setParentItem(window.contentItem());
        window.resize(int(root->implicitWidth()), 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // While the stored session is restored, or waits for a service that
        // does not answer, nobody is signed in yet: the way to sign in shows,
        // whatever the recorder shows.
        rig.model->showDemoRecording();
        // Loading is the state before any restore has run. The demo recording is already showing,
        // so this proves that sign-in takes precedence over the phase.
        QCOMPARE(rig.state->authState(), AppState::AuthState::Loading);
        QCOMPARE(visibleSections(root), QStringList {"signedOutSection"});
        // Delays of an hour keep a retry from firing during the test, so the state stays in
        // waiting while it is checked.
        rig.state->setRestoreRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
        rig.tokens.setStoredToken(QStringLiteral("stored"));
        // With a token stored but the fake service not listening, the restore can neither succeed
        // nor be refused, which leaves it waiting.
        rig.fake.stopListening();
        QCoro::waitFor(rig.state->restoreSession());
        QVERIFY(rig.state->restoreWaiting());
        QCOMPARE(visibleSections(root), QStringList {"signedOutSection"});
        QVERIFY(rig.fake.resume());

        // Signed out wins over every phase, a running recording included.
        rig.tokens.setStoredToken(std::nullopt);
        // With no stored token there is nothing to restore, so this ends in SignedOut instead of
        // waiting.
        QCoro::waitFor(rig.state->restoreSession());
        QCOMPARE(rig.state->authState(), AppState::AuthState::SignedOut);
        QCOMPARE(visibleSections(root), QStringList {"signedOutSection"});
        // Sections span the popover, so their full-width buttons and texts sit in its middle.
        QTRY_COMPARE(root->findChild<QQuickItem *>("signedOutSection")->width(), root->width() - 40);

        rig.tokens.setStoredToken(QStringLiteral("stored"));
        // Both answers must be in place before the restore runs, since it now has a token and a
        // service that listens again.
        rig.fake.answer("GET", QStringLiteral("/auth/me"),
            Reply::json(200,
                QJsonObject {{"id", "u1"}, {"email", "ada@example.com"}, {"email_verified", true},
                    {"auth_provider", "password"}, {"is_admin", false}, {"totp_enabled", false}}));
        rig.fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        QCoro::waitFor(rig.state->restoreSession());
        QVERIFY(rig.state->isSignedIn());
        QCOMPARE(visibleSections(root), QStringList {"recordSection"});
        auto *picker = root->findChild<QQuickItem *>("useCasePicker");
        // The use case cannot be changed while a recording runs; the picker opens up again once
        // the recorder is back at ready, checked below.
        QVERIFY(!picker->isEnabled());

        QCoro::waitFor(rig.model->stop());
        // Stopping the demo recording ends in the failed section because nothing was captured. The
        // retry note stays hidden, as there is nothing to send again.
        QCOMPARE(visibleSections(root), QStringList {"failedSection"});
        QCOMPARE(root->findChild<QQuickItem *>("failureMessage")->property("text").toString(),
            QStringLiteral("Nothing was recorded."));
        QVERIFY(!root->findChild<QQuickItem *>("retryNote")->isVisible());

        rig.model->resetToReady();
        QCOMPARE(visibleSections(root), QStringList {"recordSection"});
        QVERIFY(picker->isEnabled());
        auto *hint = root->findChild<QQuickItem *>("startHint");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->property("text").toString(), QStringLiteral("Tap to start recording"));
        // A plain button: held down, the record button is drawn as before.
        auto *recordButton = root->findChild<QQuickItem *>("recordButton");
        // Writing "down" forces the pressed look without a mouse event. The reset hands the
        // property back to the button, so it follows real presses again.
        QQmlProperty down(recordButton, QStringLiteral("down"));
        QVERIFY(down.write(true));
        QCOMPARE(recordButton->findChild<QQuickItem *>("body")->opacity(), 1.0);
        QVERIFY(down.reset());
        // Invoking the signal by name emits it as a click in the picker would, so the popover's
        // own handler carries the choice to the model.
        QMetaObject::invokeMethod(picker, "picked", Q_ARG(QString, QStringLiteral("doctor")));
        QCOMPARE(rig.model->useCaseLabel(), QStringLiteral("Doctor Visit"));
        QCOMPARE(root->findChild<QQuickItem *>("elapsed")->property("text").toString(), QStringLiteral("0:00"));

        // A refused microphone shows its notice with the way to the settings.
        int settingsOpened = 0;
        rig.model->setMicrophoneSettingsOpener([&] { ++settingsOpened; });
        auto *notice = root->findChild<QQuickItem *>("micDeniedNotice");
        QVERIFY(!notice->isVisible());
        // With access refused, toggling must not start a recording: the record section stays, and
        // only the notice is added to it.
        rig.access = false;
        QCoro::waitFor(rig.model->toggleRecording());
        QCOMPARE(visibleSections(root), QStringList {"recordSection"});
        QVERIFY(notice->isVisible());
        QMetaObject::invokeMethod(notice->findChild<QObject *>("openMicrophoneSettings"), "clicked");
        QCOMPARE(settingsOpened, 1);
        // The popover is taken out of the window before both go out of scope, because the
        // unique_ptr owns it and not the window. The singleton is cleared while the rig that owns
        // the state is still alive.
        root->setParentItem(nullptr);
        SingletonInstance<AppState>::install(nullptr);
    }

    // While the stopped recording uploads or is processed the popover only
    // follows it: no way to start another, no share of the upload; and its
    // header is the same in every phase, with no running time.
    void popoverFollowsTheUploadAndProcessingOnly()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/")));
        ModelRig rig;
        SingletonInstance<AppState>::install(rig.state.get());
        rig.signIn();
        QQmlEngine engine;
        const std::unique_ptr<QObject> object = makePopover(engine, rig.model.get());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(root);
        root->setVisible(true);
        // Every shown text of `item` and the items inside it.
        const std::function<QStringList(QQuickItem *)> shownTexts = [&](QQuickItem *item) {
            QStringList texts;
            if (!item->isVisible())
                return texts;
            if (const QString text = item->property("text").toString(); !text.isEmpty())
                texts << text;
            for (QQuickItem *child : item->childItems())
                texts << shownTexts(child);
            return texts;
        };

        // No running time in the header while recording: the record section has it.
        rig.model->showDemoRecording();
        // Matches a running time such as 0:05 or 12:30 anywhere in a text.
        const QRegularExpression time(QStringLiteral("\\d+:\\d\\d"));
        const auto times = [&](QQuickItem *item) { return shownTexts(item).filter(time); };
        auto *header = root->findChild<QQuickItem *>("openMainWindow")->parentItem();
        QVERIFY(header);
        // The record section must show a time first. This proves that the search finds running
        // times at all; without it, the empty result for the header below could pass for the wrong
        // reason.
        QTRY_VERIFY(!times(root->findChild<QQuickItem *>("recordSection")).isEmpty());
        QVERIFY2(times(header).isEmpty(), qPrintable(times(header).join(u'|')));
        rig.model->presentPhase(QuickRecorder::Phase::Uploading);
        QCOMPARE(visibleSections(root), QStringList {"uploadingSection"});
        // The whole list is compared, so an added button or percentage would fail the test. The
        // processing section below is checked only for one text that must be there and one that
        // must not.
        QCOMPARE(shownTexts(root->findChild<QQuickItem *>("uploadingSection")),
            (QStringList {"Uploading…", "Saving your recording securely."}));
        rig.model->presentPhase(QuickRecorder::Phase::Processing);
        QCOMPARE(visibleSections(root), QStringList {"processingSection"});
        const QStringList processing = shownTexts(root->findChild<QQuickItem *>("processingSection"));
        QVERIFY2(processing.contains(u"Open Quillet while it finishes"_qs), qPrintable(processing.join(u'|')));
        QVERIFY2(!processing.contains(u"New recording"_qs), qPrintable(processing.join(u'|')));
        SingletonInstance<AppState>::install(nullptr);
    }

    // In every phase, as the tray shows it, each control has its own room
    // inside the popover: none is drawn over another.
    void popoverControlsNeverOverlap_data()
    {
        QTest::addColumn<QuickRecorder::Phase>("phase");
        QTest::addColumn<bool>("dark");
        QTest::newRow("ready") << QuickRecorder::Phase::Ready << false;
        QTest::newRow("recording") << QuickRecorder::Phase::Recording << false;
        QTest::newRow("recording, dark desktop") << QuickRecorder::Phase::Recording << true;
        QTest::newRow("uploading") << QuickRecorder::Phase::Uploading << false;
        QTest::newRow("processing") << QuickRecorder::Phase::Processing << false;
        QTest::newRow("done") << QuickRecorder::Phase::Done << false;
        QTest::newRow("failed") << QuickRecorder::Phase::Failed << false;
    }

    void popoverControlsNeverOverlap()
    {
        QFETCH(QuickRecorder::Phase, phase);
        QFETCH(bool, dark);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/")));
        ModelRig rig;
        SingletonInstance<AppState>::install(rig.state.get());
        // The fixed appearance stands in for the desktop, so the result does not depend on the
        // machine's own scheme. Both objects are declared before the engine and therefore outlive
        // the popover that uses them.
        FixedSystemAppearance desktop(dark);
        Appearance appearance(nullptr, &desktop);
        SingletonInstance<Appearance>::install(&appearance);
        rig.signIn();
        QQmlEngine engine;
        const std::unique_ptr<QObject> object = makePopover(engine, rig.model.get());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(root);
        QQuickWindow window;
        root->setParentItem(window.contentItem());
        // The phase changes while the tray's panel is hidden, as with the hot key.
        if (phase == QuickRecorder::Phase::Recording)
            rig.model->showDemoRecording();
        else if (phase != QuickRecorder::Phase::Ready)
            rig.model->presentPhase(phase, QStringLiteral("r1"), QStringLiteral("The upload was refused."), true);
        QCOMPARE(rig.model->phase(), phase);
        // The window takes the implicit size reached after the phase change; measuring earlier
        // would give the size of the ready phase.
        window.resize(int(root->implicitWidth()), int(root->implicitHeight()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Positions are assigned when the layouts are polished. Reading them sooner could give
        // rectangles still at zero or from the previous layout.
        QVERIFY(QQuickTest::qWaitForPolish(&window));

        QList<QList<std::pair<QString, QRectF>>> groups;
        for (QQuickItem *section : root->findChildren<QQuickItem *>()) {
            if (section->isVisible() && section->objectName().endsWith(u"Section"_qs))
                shownControls(section, root, groups);
        }
        // Without this check the loops below would pass with nothing to compare, for instance if
        // no visible section name ended in "Section".
        QVERIFY(!groups.isEmpty());
        // The panel wears the desktop's scheme.
        QCOMPARE(root->property("color").value<QColor>(), QuilletPalette::color(quilletkit::paletteFor(dark).surface));
        const QRectF bounds(0, 0, root->width(), root->height());
        const auto named = [](const std::pair<QString, QRectF> &c) {
            const QRectF &r = c.second;
            return u"%1 (%2,%3 %4×%5)"_qs.arg(c.first).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        // Each pair within a group is compared once, as j starts after i. Controls that only share
        // an edge pass, because QRectF::intersects() needs a common area, and a control may
        // likewise touch the popover's border.
        for (const auto &group : std::as_const(groups)) {
            for (qsizetype i = 0; i < group.size(); ++i) {
                QVERIFY2(bounds.contains(group[i].second), qPrintable(named(group[i])));
                for (qsizetype j = i + 1; j < group.size(); ++j) {
                    QVERIFY2(!group[i].second.intersects(group[j].second),
                        qPrintable(named(group[i]) + u" overlaps "_qs + named(group[j])));
                }
            }
        }
        // Pictures are saved only when this variable names a directory; an ordinary run writes no
        // files.
        if (const QByteArray dir = qgetenv("QUILLET_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            // The tray's panel takes the popover's height once it is laid out.
            window.resize(int(root->width()), int(root->height()));
            QVERIFY(QQuickTest::qWaitForPolish(&window));
            // The comma and its space are replaced together before single spaces, so "recording,
            // dark desktop" becomes "recording-dark-desktop". The other order would leave a comma
            // in the file name.
            const QString name
                = QString::fromLatin1(QTest::currentDataTag()).replace(u", "_qs, u"-"_qs).replace(u' ', u'-');
            window.grabWindow().save(QString::fromLocal8Bit(dir) + u"/popover-"_qs + name + u".png"_qs);
        }
        root->setParentItem(nullptr);
        SingletonInstance<Appearance>::install(nullptr);
        SingletonInstance<AppState>::install(nullptr);
    }

    void viewsDrawTheirModels()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/")));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Builds any recorder view by file name with its starting properties. The engine outlives
        // the returned objects because it is declared before them.
        const auto make = [&](const QString &file, const QVariantMap &properties) {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillet/recorder/") + file));
            std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
            if (!object)
                qWarning() << component.errorString();
            return object;
        };

        const auto button = make(QStringLiteral("RecordButton.qml"), {{"isRecording", true}, {"level", 1.0}});
        QVERIFY(button);
        QCOMPARE(button->findChild<QQuickItem *>("pulseRing")->width(), 132.0);
        // The square takes 0.34 of 84, which is 28.56.
        QCOMPARE(button->findChild<QQuickItem *>("stopSquare")->width(), 0.34 * 84);
        QVERIFY(!button->findChild<QQuickItem *>("micGlyph")->isVisible());
        button->setProperty("isRecording", false);
        QVERIFY(!button->findChild<QQuickItem *>("pulseRing")->isVisible());

        const auto steps = make(QStringLiteral("ProcessingStepsView.qml"), {{"status", "summarizing"}});
        QVERIFY(steps);
        // The view is given only the status word; the progress is read from the model behind it,
        // which must agree with the checklist table's 0.85 for summarizing.
        QCOMPARE(steps->property("model").value<QObject *>()->property("progress").toDouble(), 0.85);

        // The model is declared before the view that points to it, so it is destroyed after it.
        RecordingHUDModel hud;
        hud.setCaptureFailureNotice(QStringLiteral("Capture stopped."));
        const auto view = make(QStringLiteral("RecordingHUDView.qml"), {{"hudModel", QVariant::fromValue(&hud)}});
        QVERIFY(view);
        // The warning replaces the meter.
        QVERIFY(!view->findChild<QQuickItem *>("meter")->isVisible());
        int stops = 0;
        hud.setOnStop([&] { ++stops; });
        QMetaObject::invokeMethod(view->findChild<QObject *>("stopButton"), "clicked");
        QCOMPARE(stops, 1);

        // The dot and the pause button tell what they stand for.
        const auto tip = [&](const char *name) {
            // A tip can be set in two ways: as a tool tip object among the item's children, whose
            // text is in "label", or through the attached ToolTip.text. The attached property can
            // be resolved only in the item's QML context, hence the qmlContext argument.
            QObject *item = view->findChild<QObject *>(name);
            // Texts that are not literals go through a plain-text tool tip.
            for (QObject *child : item->children()) {
                if (child->inherits("QQuickToolTip") || child->inherits("QQuickWindow"))
                    return child->property("label").toString();
            }
            return QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString();
        };
        QCOMPARE(tip("dot"), QStringLiteral("Recording"));
        QCOMPARE(tip("pauseButton"), QStringLiteral("Pause recording"));
        hud.setPaused(true);
        // The same view is asked again after the change, which shows that the tips follow the
        // model and are not fixed at creation.
        QCOMPARE(tip("dot"), QStringLiteral("Paused"));
        QCOMPARE(tip("pauseButton"), QStringLiteral("Resume recording"));
    }

    void panelRestore_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("restored");
        QTest::newRow("on screen") << "{100, 200}" << true;
        // The area spans x 0 to 1439 and y 0 to 874, so a panel at (1430, 860) still shows a strip
        // 10 wide and 15 high. That is enough to restore it.
        QTest::newRow("a strip left on screen") << "{1430, 860}" << true;
        QTest::newRow("on a screen now gone") << "{2000, 100}" << false;
        // x = 1440 is one past the last column, so the panel shares no pixel with the area and its
        // place is not restored.
        QTest::newRow("just touching the edge") << "{1440, 0}" << false;
        // Text that cannot be parsed gives the point (0, 0), which lies on this screen and
        // therefore counts as restorable.
        QTest::newRow("unreadable reads as the corner") << "nonsense" << true;
        // A number far beyond the int range must still end up as a place on the screen, not as a
        // wild coordinate.
        QTest::newRow("huge numbers") << "{1e300, 5}" << true;
    }

    void panelRestore()
    {
        QFETCH(QString, saved);
        QFETCH(bool, restored);
        const QList<QRect> areas {QRect(0, 0, 1440, 875)};
        // The saved text is parsed first and the point is then tested with the panel's size, since
        // it is the overlap of the whole panel that counts and not its corner alone.
        const auto origin = FloatingPanel::restorableOrigin(FloatingPanel::parseOrigin(saved), QSize(240, 40), areas);
        QCOMPARE(origin.has_value(), restored);
        // Writing and reading back must agree, negative coordinates included, as on a screen left
        // of the main one.
        QCOMPARE(FloatingPanel::parseOrigin(FloatingPanel::originText(QPoint(-12, 340))), QPoint(-12, 340));
    }
};

// Supplies main() with the application object that windows and event waits need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(RecorderViewsTest)
#include "tst_recorder_views.moc"
