// Journeys through the screens a new user sees first, light and dark, in a
// window as large as the screen gives and in the smallest one: what each
// shows is apart, whole and inside the window. With QUILLET_SHOTS_DIR set,
// each also leaves a picture of the state it checked there
// (<journey>-<size>-<appearance>.png), to be looked at.
#include "Journey.h"
#include "core/Preferences.h"
#include "TestTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

QString describe(const QRectF &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether the whole of `item` is inside its window.
bool insideWindow(const QQuickItem *item)
{
    return QRectF(QPointF(0, 0), item->window()->size()).contains(Journey::sceneRect(item));
}

// Whether no two of `items` cover each other; else a message naming the two.
QString overlapping(const QList<QQuickItem *> &items)
{
    for (qsizetype a = 0; a < items.size(); ++a) {
        for (qsizetype b = a + 1; b < items.size(); ++b) {
            if (Journey::sceneRect(items[a]).intersects(Journey::sceneRect(items[b])))
                return u"%1 (%2) covers %3 (%4)"_s.arg(items[a]->property("text").toString(),
                    describe(Journey::sceneRect(items[a])), items[b]->property("text").toString(),
                    describe(Journey::sceneRect(items[b])));
        }
    }
    return {};
}

// Prepares the settings of a launch: the appearance chosen, and the window's
// size left at the last one (none: its first launch, at the size the screen gives).
void prepare(const QString &appearance, QSize window)
{
    quillet::Preferences preferences;
    preferences.setValue(u"quillet.appearance"_s, appearance);
    if (window.isValid()) {
        QRect at(QPoint(), window);
        at.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        preferences.setValue(u"mainWindowGeometry"_s, at);
    }
}

// Each journey's rows: the window's sizes by the appearances.
void addLooks()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("appearance");
    for (const auto &[size, sizeName] :
        {std::pair {QSize(), u"screen"_s}, std::pair {QSize(1000, 640), u"smallest"_s}}) {
        for (const QString &appearance : {u"light"_s, u"dark"_s})
            QTest::newRow(qPrintable(sizeName + u'-' + appearance)) << size << appearance;
    }
}

// A picture of the window, when pictures are asked for.
void shoot(const Journey &j)
{
    const QString dir = qEnvironmentVariable("QUILLET_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    const QSize size = j.window()->size();
    j.shot(
        u"%1/%2-%3-%4x%5"_s
            .arg(dir, QString::fromLatin1(QTest::currentTestFunction()), QString::fromLatin1(QTest::currentDataTag()))
            .arg(size.width())
            .arg(size.height()));
}

} // namespace

class ShotsJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void welcomeOnFirstLaunch_data() { addLooks(); }
    void welcomeOnFirstLaunch();
    void libraryOpensAtTheTop_data() { addLooks(); }
    void libraryOpensAtTheTop();
    void recordingAtAnotherSpeed_data() { addLooks(); }
    void recordingAtAnotherSpeed();
    void importDialog_data() { addLooks(); }
    void importDialog();
    void menuOnTheLastRow_data() { addLooks(); }
    void menuOnTheLastRow();
};

// The welcome screen of a first launch: the features side by side, each
// apart from the next, and the column from the name to the buttons in order
// without one covering another, all inside the window.
void ShotsJourneys::welcomeOnFirstLaunch()
{
    QFETCH(QSize, window);
    QFETCH(QString, appearance);
    Journey j;
    prepare(appearance, window);
    j.launch(false);
    const QStringList features {u"Record"_s, u"Summarize"_s, u"Ask"_s};
    const auto featureItems = [&] {
        QList<QQuickItem *> items;
        for (const QString &title : features) {
            if (QQuickItem *text = j.textIn(u"featureRow"_s, title))
                items.append(text);
        }
        return items;
    };
    QVERIFY(j.waitFor([&] { return featureItems().size() == features.size(); }, 10000));
    QVERIFY(Journey::comesToRest(featureItems().constLast()));
    const QList<QQuickItem *> items = featureItems();
    QVERIFY2(overlapping(items).isEmpty(), qPrintable(overlapping(items)));
    for (qsizetype i = 1; i < items.size(); ++i)
        QVERIFY2(Journey::sceneRect(items[i - 1]).right() <= Journey::sceneRect(items[i]).left(),
            "the features are out of order");
    for (QQuickItem *item : items)
        QVERIFY2(!item->property("truncated").toBool(), "a feature's title is cut");

    // Top to bottom, none on another.
    const QList<QQuickItem *> column {j.textItem(u"Remember every conversation."_s),
        j.textItem(u"Record any conversation"_s, true), j.named(u"featureRow"_s), j.named(u"getStarted"_s),
        j.named(u"haveAccount"_s)};
    for (qsizetype i = 0; i < column.size(); ++i) {
        QVERIFY2(column[i], qPrintable(u"part %1 of the column is not drawn"_s.arg(i)));
        QVERIFY2(insideWindow(column[i]), qPrintable(u"part %1 of the column passes the window's edge"_s.arg(i)));
        if (i > 0)
            QVERIFY2(Journey::sceneRect(column[i - 1]).bottom() <= Journey::sceneRect(column[i]).top(),
                qPrintable(u"part %1 of the column (%2) runs into part %3 (%4)"_s.arg(i - 1)
                               .arg(describe(Journey::sceneRect(column[i - 1])))
                               .arg(i)
                               .arg(describe(Journey::sceneRect(column[i])))));
    }
    shoot(j);
}

// The library's list and the dashboard open at their top: the welcome card's
// first step and the greeting are in view, whole.
void ShotsJourneys::libraryOpensAtTheTop()
{
    QFETCH(QSize, window);
    QFETCH(QString, appearance);
    Journey j;
    prepare(appearance, window);
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(list);
    QVERIFY(j.waitFor([&] { return j.textIn(u"recordingList"_s, u"Capture"_s) != nullptr; }, 10000));
    QVERIFY(Journey::comesToRest(j.textIn(u"recordingList"_s, u"Capture"_s)));
    QVERIFY(Journey::comesToRest(j.textItem(u"Weekly product sync"_s)));
    QVERIFY2(list->property("atYBeginning").toBool(),
        qPrintable(u"the list opened scrolled by %1 px"_s.arg(list->property("contentY").toReal()
            - list->property("originY").toReal() + list->property("topMargin").toReal())));
    QVERIFY(Journey::sceneRect(j.textIn(u"recordingList"_s, u"Capture"_s)).top() >= Journey::sceneRect(list).top());

    QQuickItem *greeting = j.named(u"greeting"_s);
    QVERIFY2(greeting && insideWindow(greeting), "the dashboard's greeting is not in view");
    QQuickItem *dashboard = j.named(u"detailPane"_s);
    QVERIFY(dashboard);
    QVERIFY2(
        Journey::sceneRect(greeting).top() >= Journey::sceneRect(dashboard).top(), "the dashboard opened scrolled");
    shoot(j);
}

// A recording's page at another speed: the chips stay on one line, apart,
// inside the window, the chosen one marked.
void ShotsJourneys::recordingAtAnotherSpeed()
{
    QFETCH(QSize, window);
    QFETCH(QString, appearance);
    Journey j;
    prepare(appearance, window);
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitFor([&] { return j.named(u"rate_1.5"_s) != nullptr; }, 10000));
    QVERIFY(Journey::comesToRest(j.named(u"rate_2"_s)));
    QQuickItem *chosen = j.named(u"rate_1.5"_s);
    j.click(chosen);
    QVERIFY(j.waitFor([&] { return chosen->property("selected").toBool(); }));
    QVERIFY(Journey::comesToRest(j.named(u"rate_2"_s)));
    QCOMPARE(j.named(u"rates"_s)->property("rowCount").toInt(), 1);
    QList<QQuickItem *> chips;
    for (const QString &rate : {u"0.75"_s, u"1"_s, u"1.25"_s, u"1.5"_s, u"2"_s}) {
        QQuickItem *chip = j.named(u"rate_"_s + rate);
        QVERIFY2(chip && insideWindow(chip), qPrintable(u"the %1x chip is not in the window"_s.arg(rate)));
        QCOMPARE(chip->property("selected").toBool(), chip == chosen);
        chips.append(chip);
    }
    QVERIFY2(overlapping(chips).isEmpty(), qPrintable(overlapping(chips)));
    shoot(j);
}

// The import dialog: inside the window, its title, filter and buttons whole.
void ShotsJourneys::importDialog()
{
    QFETCH(QSize, window);
    QFETCH(QString, appearance);
    Journey j;
    prepare(appearance, window);
    // The dialog opens in the downloads folder: one of the journey's own, with files to show.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString downloads = QDir::cleanPath(config + u"/../Downloads"_s);
    QVERIFY(QDir().mkpath(downloads));
    QFile dirs(config + u"/user-dirs.dirs"_s);
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) + "\"\n");
    dirs.close();
    for (const QString &name : {u"Interview 3.m4a"_s, u"Standup.mp3"_s, u"Lecture week 2.mp4"_s}) {
        QFile file(downloads + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("sound") > 0);
    }
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QVERIFY(j.waitFor([&] { return j.named(u"importButton"_s) != nullptr; }));
    QVERIFY(Journey::comesToRest(j.named(u"importButton"_s)));
    j.clickNamed(u"importButton"_s);
    QVERIFY(j.waitForText(u"Interview 3.m4a"_s, 10000));
    QVERIFY(Journey::comesToRest(j.named(u"dialogAccept"_s)));
    for (const QString &name : {u"dialogTitle"_s, u"chooserFolder"_s, u"chooserList"_s, u"chooserFilter"_s,
             u"dialogCancel"_s, u"dialogAccept"_s}) {
        QQuickItem *item = j.named(name);
        QVERIFY2(item && insideWindow(item), qPrintable(name + u" is not in the window"_s));
        QVERIFY2(!item->property("truncated").toBool(), qPrintable(name + u"'s text is cut"_s));
    }
    QVERIFY(overlapping({j.named(u"dialogCancel"_s), j.named(u"dialogAccept"_s)}).isEmpty());
    shoot(j);
    j.key(Qt::Key_Escape);
}

// The menu of the list's last row, at the bottom of the window: whole inside
// the window, "Delete" with it, by the pointer.
void ShotsJourneys::menuOnTheLastRow()
{
    QFETCH(QSize, window);
    QFETCH(QString, appearance);
    Journey j;
    prepare(appearance, window);
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(list);
    // Down to the end of the list, every page loaded.
    QVERIFY2(j.scrollUntilShown(
                 list,
                 [&]() -> QQuickItem * {
                     return list->property("atYEnd").toBool() && !list->property("moving").toBool()
                         ? Journey::lowestRow(list)
                         : nullptr;
                 },
                 200),
        "the list's end was never reached");
    QVERIFY(Journey::comesToRest([&]() -> const QQuickItem * { return Journey::lowestRow(list); }));
    QQuickItem *lowest = Journey::lowestRow(list);
    QVERIFY(lowest);
    QVERIFY2(Journey::sceneRect(lowest).bottom() <= Journey::sceneRect(list).bottom(),
        "the last row is cut at the list's end");
    // With the real pointer: the menu opens where it is.
    const QPoint at = j.window()->mapToGlobal(Journey::sceneRect(lowest).center().toPoint());
    QProcess::execute(
        u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"3"_s});
    QVERIFY(j.waitForText(u"Delete"_s));
    QQuickItem *remove = j.textItem(u"Delete"_s);
    QVERIFY(Journey::comesToRest(remove));
    QQuickItem *menu = remove;
    while (menu->parentItem() && menu->parentItem() != j.window()->contentItem()
        && !menu->parentItem()->inherits("QQuickOverlay"))
        menu = menu->parentItem();
    QVERIFY2(insideWindow(menu),
        qPrintable(u"the menu (%1) passes the window's edge"_s.arg(describe(Journey::sceneRect(menu)))));
    QVERIFY2(insideWindow(remove), "\"Delete\" is outside the window");
    const QPointF pointer = j.window()->mapFromGlobal(at);
    QVERIFY2(Journey::sceneRect(menu).adjusted(-24, -24, 24, 24).contains(pointer),
        qPrintable(u"the menu (%1) opened away from the pointer"_s.arg(describe(Journey::sceneRect(menu)))));
    shoot(j);
    j.key(Qt::Key_Escape);
}

QUILLET_JOURNEY_MAIN(ShotsJourneys)
#include "tst_shots.moc"
