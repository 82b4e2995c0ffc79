// The system-audio picker's model: access states, the saved choice, loading
// (with its guard and failures), choosing and dropping an application.
#include "core/Preferences.h"
#include "capture/SystemAudioToggleModel.h"
#include "../support/ItemTree.h"
#include "../support/StallWatch.h"

#include <QCoro/QCoroSignal>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <thread>

#include <stdexcept>

// Links the QML module's static plugin into the test, so the engine can load the picker and its
// types from the module.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;

namespace {

/// Holds a listing until the test lets it finish.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Resumes the listings waiting at that moment. An emission with no listing waiting is lost, so
    // a test starts the load first and emits afterwards.
    void open();
};

// How a scripted listing ends. `Other` throws something that is not a CaptureError, to reach the
// model's general failure path.
enum class Outcome { List, PermissionDenied, StartFailed, Other };

// A model over scripted access and its own settings file. The callbacks hold `this` and read the
// fields when called, so tests change them between loads, and a Rig must not be moved.
struct Rig
{
    QTemporaryDir dir;
    // Needs the directory's path, so it has to be declared after `dir`.
    Preferences prefs {dir.filePath(QStringLiteral("s.ini"))};
    bool preflight = true;
    // What a permission request answers, apart from `preflight`, which says whether access is
    // there already. Setting them apart lets a test start without access and then grant or refuse
    // it.
    bool grant = true;
    bool hold = false;
    Outcome outcome = Outcome::List;
    QList<AudioCaptureTarget> list;
    int listings = 0;
    QStringList iconLookups;
    Gate gate;
    std::unique_ptr<SystemAudioToggleModel> model;

    // Kept beside the model so that a test can build a second model over the same script.
    SystemAudioToggleModel::Access access;

    Rig(bool permission = true)
        : preflight(permission)
    {
        // Covers the shapes a target can take: not running, with pid 0 and an identity; running
        // with an identity; and running with none, where the name has to stand in.
        list = {{0, QStringLiteral("Zoom"), QStringLiteral("Zoom"), false},
            {31, QStringLiteral("org.gnome.Music"), QStringLiteral("Music"), true},
            {0, QStringLiteral("slack"), QStringLiteral("Slack"), false},
            {44, std::nullopt, QStringLiteral("tool"), true}};
        access.listTargets = [this] { return listTargets(); };
        access.preflight = [this] { return preflight; };
        access.request = [this] { return grant; };
        access.iconFor = [this](const QString &identity) {
            // Each lookup is noted, found or not, so a test can count how often one identity was
            // asked for.
            iconLookups << identity;
            return identity == QLatin1String("Zoom") ? QStringLiteral("zoom-icon") : QString();
        };
        model = std::make_unique<SystemAudioToggleModel>(&prefs, access);
    }

    QCoro::Task<QList<AudioCaptureTarget>> listTargets()
    {
        // Counted before the wait, so a held listing shows up in the count as soon as it has
        // begun.
        ++listings;
        if (hold)
            co_await qCoro(&gate, &Gate::open);
        // Read after the gate opens, so a held listing ends in whatever way is set at that time.
        switch (outcome) {
        case Outcome::PermissionDenied:
            throw CaptureError::permissionDenied();
        case Outcome::StartFailed:
            throw CaptureError::startFailed(QStringLiteral("busy"));
        case Outcome::Other:
            throw std::runtime_error("broken");
        case Outcome::List:
            break;
        }
        // The caller gets its own list, so the script can be changed later without touching what
        // an earlier load returned.
        QList<AudioCaptureTarget> copy = list;
        co_return copy;
    }

    QStringList titles(const QVariantList &entries) const
    {
        QStringList t;
        for (const auto &e : entries)
            t << e.toMap().value(QStringLiteral("title")).toString();
        return t;
    }
};

/// The picker as a host shows it, over `model`.
struct PickerView
{
    QQuickView view;

    PickerView(Preferences &prefs, SystemAudioToggleModel &model)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Set before the source is loaded, because setSource creates the root item and the picker
        // needs both objects from the start.
        view.setInitialProperties({{"preferences", QVariant::fromValue<QObject *>(&prefs)},
            {"model", QVariant::fromValue<QObject *>(&model)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 480); // room for the whole menu
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/capture/SystemAudioToggle.qml")));
        view.show();
    }

    // Reads the text the scene really shows, so a broken binding fails the test even when the
    // model is right.
    [[nodiscard]] QString rowTitle() const
    {
        return test::itemNamed(view.rootObject(), QLatin1String("rowTitle"))->property("text").toString();
    }
    // Null until the menu has been opened once; callers check for that or open it first.
    [[nodiscard]] QObject *menu() const { return view.rootObject()->findChild<QObject *>(QStringLiteral("appMenu")); }
    // The visible entries in menu order. Hidden entries count in the menu's own `count` but are
    // left out here, so an index into this list is not an index into the menu.
    [[nodiscard]] QList<QQuickItem *> menuItems() const
    {
        QList<QQuickItem *> items;
        for (int i = 0; i < menu()->property("count").toInt(); ++i) {
            QQuickItem *item = nullptr;
            // Called by name through the meta-object system, since the menu is known here only as
            // a QObject.
            QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item && item->isVisible())
                items.append(item);
        }
        return items;
    }
    /// The entries of the open menu top to bottom, "—" for a separator.
    [[nodiscard]] QStringList menuTexts() const
    {
        QStringList texts;
        const QList<QQuickItem *> items = menuItems();
        for (QQuickItem *item : items) {
            const QString label = item->property("label").toString();
            // Whatever is not a menu item counts as a separator. The group headers come out as
            // text in the tests below, so they pass this check too.
            if (!item->inherits("QQuickMenuItem"))
                texts << QStringLiteral("—");
            else
                texts << (label.isEmpty() ? item->property("text").toString() : label);
        }
        return texts;
    }
    void click(QQuickItem *item)
    {
        // Clicks the item's middle, converted to scene coordinates. The item must have its final
        // place by then, or the click lands on a neighbour.
        QTest::mouseClick(
            &view, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    /// Whether the open menu has placed its entries one below the other.
    [[nodiscard]] bool laidOut() const
    {
        const QList<QQuickItem *> items = menuItems();
        for (qsizetype i = 1; i < items.size(); ++i) {
            // Each entry must start no higher than the previous one ends, with half a pixel for
            // rounding. After an entry at 40 that is 30 high, a start at 69.6 passes and one at
            // 69.4 does not.
            if (items[i]->mapToScene({}).y() < items[i - 1]->mapToScene({0, items[i - 1]->height()}).y() - 0.5)
                return false;
        }
        // A menu without visible entries is not laid out, so waiting on this also waits for the
        // entries to be made.
        return !items.isEmpty();
    }
    void openMenu()
    {
        click(test::itemNamed(view.rootObject(), QLatin1String("menuRow")));
        // Waits for the opening to finish and the entries to be placed, since a click on a moving
        // menu could hit the wrong one. A failure returns from this helper alone; the calling test
        // goes on.
        QTRY_VERIFY(menu() && menu()->property("opened").toBool() && laidOut());
    }
    /// Opens the menu and clicks the entry showing `text`.
    void choose(const QString &text)
    {
        // The menu is made on its first opening.
        if (!menu() || !menu()->property("opened").toBool())
            openMenu();
        // The index is valid for menuItems() too, because both lists skip the same hidden entries.
        const int at = int(menuTexts().indexOf(text));
        QVERIFY2(at >= 0, qPrintable(text));
        click(menuItems().at(at));
        // Waits until the menu is gone, so that the next click on the row reaches the row and not
        // a closing menu.
        QTRY_VERIFY(!menu()->property("visible").toBool());
    }
};

} // namespace

class SystemAudioToggleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The real listing reads /proc, the window list and desktop entries: the
    // interface thread keeps turning while it runs.
    void listingRunsOffTheInterfaceThread()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("s.ini")));
        // The listing is replaced by one that takes 500 ms; what is tested is where linuxAccess
        // runs it.
        auto access = SystemAudioToggleModel::linuxAccess([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return QList<AudioCaptureTarget> {{0, QStringLiteral("Zoom"), QStringLiteral("Zoom"), true}};
        });
        // Each icon is a desktop entry read from a disk as slow.
        access.iconFor = [](const QString &identity) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return identity + QStringLiteral("-icon");
        };
        SystemAudioToggleModel model(&prefs, access);
        bool listed = false;
        // Measures the longest time the event loop was held up. The wait inside keeps the loop
        // turning, so a gap comes from work done on this thread.
        const double stall = test::longestStallWhile([&] {
            model.refresh();
            listed = QTest::qWaitFor([&] { return !model.isLoadingTargets(); }, 10000);
        });
        // Checked outside the lambda, where a failed QVERIFY returns from the test itself.
        QVERIFY(listed);
        QCOMPARE(model.runningTargets().size() + model.installedTargets().size(), 1);
        QVERIFY2(stall < test::stallBudgetMs, qPrintable(QString::number(stall)));
        model.select(QStringLiteral("0:Zoom"));
        // Compared straight after the choice, with no wait for the icon to arrive.
        QCOMPARE(model.rowIcon(), QStringLiteral("Zoom-icon"));
    }

    void accessStates()
    {
        Rig rig(false);
        QVERIFY(!rig.model->hasPermission());
        // Without access, showing the picker must not start a listing.
        rig.model->handleAppear();
        QCOMPARE(rig.listings, 0);

        rig.grant = false;
        // Switched on first, so that the refusal has something to switch off.
        rig.prefs.setValue(captureSettings::enabledKey, true);
        // An expected message that does not arrive fails the test, so this also checks the log
        // line. It has to be registered before the code that logs.
        QTest::ignoreMessage(QtInfoMsg, "permission denied");
        QCoro::waitFor(rig.model->requestPermissionTask());
        QVERIFY(rig.model->permissionDenied());
        QVERIFY(!rig.model->hasPermission());
        // The fallback is true, so a missing key would fail here; the refusal must have stored
        // false.
        QCOMPARE(rig.prefs.boolean(captureSettings::enabledKey, true), false);

        rig.grant = true;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QCoro::waitFor(rig.model->requestPermissionTask());
        QVERIFY(rig.model->hasPermission());
        QVERIFY(!rig.model->permissionDenied());
        // Granting the request loads the list by itself; nothing else asked for it.
        QCOMPARE(rig.listings, 1);
        QCOMPARE(rig.model->availableTargets().size(), 4);
    }

    void showingLoadsOnce()
    {
        Rig rig;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        rig.model->handleAppear();
        QTRY_COMPARE(rig.model->availableTargets().size(), 4);
        rig.model->handleAppear();
        // Checked without waiting: a listing is counted as soon as it starts, so a second one
        // would already show.
        QCOMPARE(rig.listings, 1);
    }

    // A saved choice comes back when the switch is on and both identity and name are stored;
    // lacking one of these, the picker shows its invitation.
    void savedChoiceIsShown_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withIdentity");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("bound"); // the bound name afterwards, empty for none
        QTest::newRow("restored") << true << true << true << QStringLiteral("Zoom");
        QTest::newRow("switched off") << false << true << true << QString();
        QTest::newRow("identity missing") << true << false << true << QString();
        QTest::newRow("name missing") << true << true << false << QString();
    }

    void savedChoiceIsShown()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, withIdentity);
        QFETCH(bool, withName);
        QFETCH(QString, bound);
        // Without permission no list is loaded, so what is shown can come from the settings alone.
        Rig rig(false);
        rig.prefs.setValue(captureSettings::enabledKey, enabled);
        if (withIdentity)
            rig.prefs.setValue(captureSettings::targetBundleKey, QStringLiteral("Zoom"));
        if (withName)
            rig.prefs.setValue(captureSettings::targetNameKey, QStringLiteral("Zoom"));
        // A picker made afterwards shows the same.
        SystemAudioToggleModel later(&rig.prefs, {});
        QCOMPARE(later.target(), rig.model->target());
        rig.model->handleAppear();
        QCOMPARE(rig.model->hasTarget(), !bound.isEmpty());
        if (!bound.isEmpty())
            QCOMPARE(rig.model->rowTitle(), bound);
        else
            QCOMPARE(rig.model->rowTitle(), SystemAudioToggleModel::invitation);
        // The settings hold no pid and no running state: the restored target gets pid 0 and counts
        // as running.
        if (bound == QLatin1String("Zoom"))
            QVERIFY(
                *rig.model->target() == (AudioCaptureTarget {0, QStringLiteral("Zoom"), QStringLiteral("Zoom"), true}));
    }

    void oneLoadAtATime()
    {
        Rig rig;
        rig.hold = true;
        // With nothing to list, the loaded state is the empty-list notice, which must not show
        // while the answer is still awaited.
        rig.list.clear();
        rig.model->refresh();
        QVERIFY(rig.model->isLoadingTargets());
        QVERIFY(!rig.model->showsEmptyList());
        // Asking again and showing the picker both meet the held load and start no second one.
        rig.model->refresh();
        rig.model->handleAppear();
        QCOMPARE(rig.listings, 1);
        QTest::ignoreMessage(QtInfoMsg, "loaded 0 targets");
        Q_EMIT rig.gate.open();
        QTRY_VERIFY(!rig.model->isLoadingTargets());
        QVERIFY(rig.model->showsEmptyList());
        QCOMPARE(rig.listings, 1);
    }

    void loadFailures_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("denied");
        // A refused listing leaves the error line empty, because the denied state tells the user
        // instead.
        QTest::newRow("access refused") << Outcome::PermissionDenied << CaptureError::permissionDenied().description()
                                        << QString() << true;
        QTest::newRow("capture error") << Outcome::StartFailed
                                       << QStringLiteral("Couldn't start system-audio capture: busy")
                                       << QStringLiteral("Couldn't start system-audio capture: busy") << false;
        // An exception of another type is logged with its own text, while the user sees a general
        // sentence.
        QTest::newRow("anything else") << Outcome::Other << QStringLiteral("broken")
                                       << QStringLiteral("Couldn't list apps.") << false;
    }

    void loadFailures()
    {
        QFETCH(Outcome, outcome);
        QFETCH(QString, logged);
        QFETCH(QString, error);
        QFETCH(bool, denied);
        Rig rig;
        rig.prefs.setValue(captureSettings::enabledKey, true);
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        // A good load first, so that there is an earlier list for the failure to leave in place.
        QCoro::waitFor(rig.model->loadTargets());
        rig.outcome = outcome;
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("listCaptureTargets failed: ") + logged));
        QCoro::waitFor(rig.model->loadTargets());
        QCOMPARE(rig.model->loadError(), error);
        QCOMPARE(rig.model->permissionDenied(), denied);
        QCOMPARE(rig.model->hasPermission(), !denied);
        QVERIFY(!rig.model->isLoadingTargets());
        QCOMPARE(rig.model->availableTargets().size(), 4); // the earlier list stays
        // A failed listing leaves capture switched on, even when access was refused; a refused
        // permission request is what switches it off.
        QVERIFY(rig.prefs.boolean(captureSettings::enabledKey));

        // The next load clears the error line as it starts.
        rig.outcome = Outcome::List;
        // Held, so the state between the start and end of the load can be seen: the error must go
        // when the load begins, not when it succeeds.
        rig.hold = true;
        rig.model->refresh();
        QVERIFY(rig.model->loadError().isEmpty());
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        Q_EMIT rig.gate.open();
        QTRY_VERIFY(!rig.model->isLoadingTargets());
    }

    void choosing()
    {
        Rig rig;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QCoro::waitFor(rig.model->loadTargets());
        // Running and other applications are split into two groups, each in the order listed; the
        // second group's titles say so.
        QCOMPARE(
            rig.titles(rig.model->runningTargets()), (QStringList {QStringLiteral("Music"), QStringLiteral("tool")}));
        QCOMPARE(rig.titles(rig.model->installedTargets()),
            (QStringList {QStringLiteral("Zoom (not running)"), QStringLiteral("Slack (not running)")}));

        QTest::ignoreMessage(QtInfoMsg, "select Zoom");
        // An entry's id is its pid, a colon and its identity. Applications that are not running
        // share pid 0, so the identity is what tells them apart.
        rig.model->select(QStringLiteral("0:Zoom"));
        QVERIFY(
            *rig.model->target() == (AudioCaptureTarget {0, QStringLiteral("Zoom"), QStringLiteral("Zoom"), false}));
        QVERIFY(rig.prefs.boolean(captureSettings::enabledKey));
        QVERIFY(*captureSettings::savedTarget(rig.prefs)
            == (SavedCaptureTarget {QStringLiteral("Zoom"), QStringLiteral("Zoom")}));
        QCOMPARE(rig.model->rowIcon(), QStringLiteral("zoom-icon"));

        QTest::ignoreMessage(QtInfoMsg, "select tool");
        // This entry has no identity, so its name takes that place in the id and is saved as both
        // identity and name.
        rig.model->select(QStringLiteral("44:tool"));
        QVERIFY(*captureSettings::savedTarget(rig.prefs)
            == (SavedCaptureTarget {QStringLiteral("tool"), QStringLiteral("tool")}));
        QCOMPARE(rig.model->rowIcon(), QString());

        rig.model->clearSelection();
        QVERIFY(!rig.model->hasTarget());
        // Read with a fallback of true, so this passes only if false was really stored.
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey, true));
        QVERIFY(captureSettings::savedTarget(rig.prefs)); // the last choice stays stored
    }

    // Each host keeps its own choice: choosing in one picker writes the saved
    // choice (read by the recorders, and by a picker shown later with none of
    // its own) but changes nothing another picker shows.
    void eachPickerKeepsItsOwnChoice()
    {
        Rig rig;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QCoro::waitFor(rig.model->loadTargets());
        SystemAudioToggleModel &here = *rig.model;
        // Built with an Access that has no functions set, which is enough for a picker that shows
        // a choice and lists nothing.
        SystemAudioToggleModel elsewhere(&rig.prefs, {});
        // Shown while nothing is saved, so it has no choice of its own when the other picker makes
        // one.
        elsewhere.handleAppear();
        QVERIFY(!elsewhere.hasTarget());

        QTest::ignoreMessage(QtInfoMsg, "select Music");
        here.select(QStringLiteral("31:org.gnome.Music"));
        QVERIFY(*here.target()
            == (AudioCaptureTarget {31, QStringLiteral("org.gnome.Music"), QStringLiteral("Music"), true}));
        QVERIFY(!elsewhere.hasTarget());
        QCOMPARE(elsewhere.rowTitle(), SystemAudioToggleModel::invitation);
        // Shown again, a picker with a choice of its own keeps it; one without takes the saved one.
        SystemAudioToggleModel later(&rig.prefs, {});
        later.handleAppear();
        // Only identity and name survive saving: pid 31 comes back as 0.
        QVERIFY(*later.target()
            == (AudioCaptureTarget {0, QStringLiteral("org.gnome.Music"), QStringLiteral("Music"), true}));

        later.clearSelection();
        QVERIFY(!later.hasTarget());
        // The switch is shared through the settings, so clearing one picker turns capture off for
        // the recorders, while the other still shows its choice.
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey, true));
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));
        // Shown again with the switch off: a picker that has its own choice does not take up the
        // saved state.
        here.handleAppear();
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));

        // A meeting recording points capture at its application, then gives the choice back.
        rig.prefs.setValue(captureSettings::enabledKey, true);
        // Writes the settings directly, as a recording would, past both models; neither may change
        // what it shows.
        captureSettings::saveTarget(rig.prefs, SavedCaptureTarget {QStringLiteral("zoom"), QStringLiteral("Zoom")});
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));
        QVERIFY(!elsewhere.hasTarget());
        captureSettings::saveTarget(rig.prefs, std::nullopt);
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));

        // A refused request turns capture off for the recorders; the choices shown stay.
        captureSettings::saveTarget(rig.prefs, SavedCaptureTarget {QStringLiteral("zoom"), QStringLiteral("Zoom")});
        rig.grant = false;
        QTest::ignoreMessage(QtInfoMsg, "permission denied");
        QCoro::waitFor(here.requestPermissionTask());
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey, true));
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));
        QVERIFY(!elsewhere.hasTarget());
    }

    // The menu a host shows: each group under its header, and a click on an
    // entry chooses it for that host alone.
    void menuChoosesWhatItLists()
    {
        Rig rig;
        // A second model over the same settings and script, like a second host in the same
        // program.
        SystemAudioToggleModel otherModel(&rig.prefs, rig.access);
        // One for each picker: an expected message covers a single log line, and each picker loads
        // its list when shown. Both are registered before the views exist.
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        PickerView here(rig.prefs, *rig.model);
        PickerView elsewhere(rig.prefs, otherModel);
        QVERIFY(QTest::qWaitForWindowExposed(&here.view));
        QTRY_COMPARE(rig.model->availableTargets().size(), 4);
        QTRY_COMPARE(otherModel.availableTargets().size(), 4);
        here.openMenu();
        // Nothing is chosen yet, so there is no entry for dropping the choice; it appears in the
        // second listing below, once Music is chosen.
        QCOMPARE(here.menuTexts(),
            (QStringList {QStringLiteral("Running Now"), QStringLiteral("Music"), QStringLiteral("tool"),
                QStringLiteral("Also Installed"), QStringLiteral("Zoom (not running)"),
                QStringLiteral("Slack (not running)"), QStringLiteral("—"), QStringLiteral("Refresh app list")}));

        QTest::ignoreMessage(QtInfoMsg, "select Music");
        here.choose(QStringLiteral("Music"));
        QVERIFY(*captureSettings::savedTarget(rig.prefs)
            == (SavedCaptureTarget {QStringLiteral("org.gnome.Music"), QStringLiteral("Music")}));
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));
        QCOMPARE(elsewhere.rowTitle(), SystemAudioToggleModel::invitation);

        // The list reloaded while the menu is open: its entries stay under their headers.
        here.openMenu();
        QTest::ignoreMessage(QtInfoMsg, "loaded 3 targets");
        // Takes away Music, the application this picker has chosen. Its choice must outlast its
        // entry, which the row title checks further down.
        rig.list.removeAt(1);
        QCoro::waitFor(rig.model->loadTargets());
        QTRY_VERIFY(here.laidOut());
        // The same groups with one entry fewer, now led by the entry that drops the choice.
        QCOMPARE(here.menuTexts(),
            (QStringList {QStringLiteral("Don't include system audio"), QStringLiteral("—"),
                QStringLiteral("Running Now"), QStringLiteral("tool"), QStringLiteral("Also Installed"),
                QStringLiteral("Zoom (not running)"), QStringLiteral("Slack (not running)"), QStringLiteral("—"),
                QStringLiteral("Refresh app list")}));

        QTest::ignoreMessage(QtInfoMsg, "select Zoom");
        // This picker did not reload and still has its four entries; its choice must not reach the
        // other one.
        elsewhere.choose(QStringLiteral("Zoom (not running)"));
        QCOMPARE(elsewhere.rowTitle(), QStringLiteral("Zoom"));
        QCOMPARE(here.rowTitle(), QStringLiteral("Music"));
        // The menu is still open from before the reload, so choose() clicks in it without opening
        // it again.
        here.choose(QStringLiteral("Don't include system audio"));
        QVERIFY(!rig.prefs.boolean(captureSettings::enabledKey, true));
        QCOMPARE(here.rowTitle(), SystemAudioToggleModel::invitation);
        // Dropping the choice switched capture off in the shared settings, yet the other picker
        // goes on showing its own.
        QCOMPARE(elsewhere.rowTitle(), QStringLiteral("Zoom"));
    }

    // The list is read when the picker is first shown, then only on "Refresh
    // app list": opening the menu, or showing the picker again, reads nothing.
    void listIsReadOnceThenOnRefresh()
    {
        Rig rig;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        PickerView view(rig.prefs, *rig.model);
        QVERIFY(QTest::qWaitForWindowExposed(&view.view));
        QTRY_COMPARE(rig.model->availableTargets().size(), 4);

        // Added to the script after the first load, so it can reach the menu only through another
        // listing.
        rig.list.append({57, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Workplace"), true});
        view.openMenu();
        QCOMPARE(rig.listings, 1);
        QVERIFY(!view.menuTexts().contains(QStringLiteral("Zoom Workplace")));

        QTest::ignoreMessage(QtInfoMsg, "loaded 5 targets");
        view.choose(QStringLiteral("Refresh app list"));
        QCOMPARE(rig.listings, 2);
        QTRY_COMPARE(rig.model->availableTargets().size(), 5);
        view.openMenu();
        // Running entries keep the listed order, so the new one, last in the list, comes right
        // after "tool". If it were absent its index would be -1 and the comparison would fail.
        QCOMPARE(view.menuTexts().indexOf(QStringLiteral("Zoom Workplace")),
            view.menuTexts().indexOf(QStringLiteral("tool")) + 1);
        QMetaObject::invokeMethod(view.menu(), "close");
        QTRY_VERIFY(!view.menu()->property("visible").toBool());

        // Hiding and showing the root item stands for the host showing the picker again; the count
        // is compared straight after.
        view.view.rootObject()->setVisible(false);
        view.view.rootObject()->setVisible(true);
        QCOMPARE(rig.listings, 2);
    }

    // Two loads bring the same entries twice. The icon found in the first is reused in the second,
    // so its identity is looked up once.
    void iconsAreLookedUpOnce()
    {
        Rig rig;
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QCoro::waitFor(rig.model->loadTargets());
        QTest::ignoreMessage(QtInfoMsg, "loaded 4 targets");
        QCoro::waitFor(rig.model->loadTargets());
        // Only the one with an icon is cached; the others are asked again.
        QCOMPARE(rig.iconLookups.count(QStringLiteral("Zoom")), 1);
    }

    void disabledRefusesRequests()
    {
        Rig rig(false);
        // The script would grant a request, so permission or a listing here would mean the
        // disabled model had let it through.
        rig.model->setDisabled(true);
        rig.model->requestPermission();
        // Gives a request that wrongly started some turns of the event loop to show its effect.
        QTest::qWait(10);
        QVERIFY(!rig.model->hasPermission());
        QCOMPARE(rig.listings, 0);
    }
};

QTEST_MAIN(SystemAudioToggleTest)
#include "tst_system_audio_toggle.moc"
