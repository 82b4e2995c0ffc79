// Journeys through what a new user meets first: the window on the screen,
// the player's speeds and the menu bar.
#include "Journey.h"
#include "TestTime.h"

#include <QAccessible>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

QRect globalRect(const QQuickItem *item)
{
    const QRectF r = Journey::sceneRect(item);
    return QRect(item->window()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

// A click of the real pointer at `at` on the screen: through the X server and
// the window manager, as a user's.
void pointerClick(QPoint at)
{
    QProcess::execute(
        u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
}

QPoint centreOf(const QQuickItem *item)
{
    return item ? globalRect(item).center() : QPoint();
}

} // namespace

class ScreensJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowFitsTheScreenAndComesBackWhereItWas();
    void speedChipsKeepTheRowsSize();
    void applicationMenuLetsGoWhenItCloses();
    void hiddenLiveScreenIsNotReportedAsShowing();
    void fieldsAndHeadingsAreNamed_data();
    void fieldsAndHeadingsAreNamed();
};

// The window opens inside the screen, frame and all, so the list's last row
// and its menu's last entry can be reached; moved and resized, it opens there
// again at the next launch.
void ScreensJourneys::windowFitsTheScreenAndComesBackWhereItWas()
{
    Journey j;
    j.launch();
    QQuickWindow *window = j.window();
    const QRect screen = window->screen()->availableGeometry();
    QVERIFY2(j.waitFor([&] { return !window->frameMargins().isNull(); }, 10000), "the window manager drew no frame");
    QVERIFY2(j.waitFor([&] { return screen.contains(window->frameGeometry()); }, 5000),
        qPrintable(
            u"the window (%1,%2 %3x%4 with its frame) passes the screen's edge"_s.arg(window->frameGeometry().x())
                .arg(window->frameGeometry().y())
                .arg(window->frameGeometry().width())
                .arg(window->frameGeometry().height())));
    QVERIFY(window->width() >= 1000 && window->height() >= 640);

    // The menu of the lowest card in the list, "Delete" at its end, is on the screen.
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QQuickItem *list = j.named(u"recordingList"_s);
    QVERIFY(list);
    // The list makes its rows a few at a time: the lowest card is known once
    // they reach past the list's bottom edge, and a new row is placed only
    // as it is laid out.
    const auto filled = [&] {
        const QList<QQuickItem *> rows = Journey::recordingRows(list);
        return std::any_of(rows.cbegin(), rows.cend(), [&](const QQuickItem *row) {
            return row->isVisible() && Journey::sceneRect(row).bottom() >= Journey::sceneRect(list).bottom();
        });
    };
    QVERIFY2(j.waitFor(filled, 10000), "the list's rows never reached its bottom");
    QVERIFY(Journey::comesToRest([&]() -> const QQuickItem * { return Journey::lowestRow(list); }));
    QQuickItem *lowest = Journey::lowestRow(list);
    QVERIFY(lowest);
    j.rightClick(lowest);
    QVERIFY(j.waitFor([&] { return j.named(u"rowMenu"_s) != nullptr || j.textItem(u"Delete"_s) != nullptr; }));
    QQuickItem *remove = j.textItem(u"Delete"_s);
    QVERIFY(remove);
    QVERIFY(Journey::comesToRest(remove));
    QVERIFY2(screen.contains(globalRect(remove)), "the menu's \"Delete\" is off the screen");
    j.key(Qt::Key_Escape);
    QVERIFY(j.waitForNoText(u"Delete"_s));

    // Moved and made smaller by the user, it comes back so at the next launch.
    const QRect chosen(screen.x() + 70, screen.y() + 60, 1060, 680);
    window->setGeometry(chosen);
    QVERIFY2(j.waitFor([&] { return window->geometry() == chosen; }, 5000), "the window manager kept the window still");
    j.quit();
    j.launch();
    window = j.window();
    QVERIFY2(j.waitFor([&] { return window->geometry() == chosen; }, 5000),
        qPrintable(u"the window opened at %1,%2 %3x%4"_s.arg(window->x())
                       .arg(window->y())
                       .arg(window->width())
                       .arg(window->height())));
}

// Choosing a playback speed marks its chip; the row of chips, and the player
// above the rest of the page, keep their size.
void ScreensJourneys::speedChipsKeepTheRowsSize()
{
    Journey j;
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitFor([&] { return j.named(u"rate_2"_s) != nullptr; }, 10000));
    QQuickItem *rates = j.named(u"rates"_s);
    QVERIFY(Journey::comesToRest(j.named(u"rate_2"_s)));
    QCOMPARE(rates->property("rowCount").toInt(), 1);
    const QRectF row = Journey::sceneRect(rates);
    // The player's content, whose height pushes the page under it.
    QQuickItem *player = rates->parentItem();
    const qreal playerHeight = player->height();

    for (const QString &rate : {u"1.5"_s, u"2"_s, u"0.75"_s, u"1.25"_s, u"1"_s}) {
        QQuickItem *chip = j.named(u"rate_"_s + rate);
        QVERIFY(chip);
        j.click(chip);
        QVERIFY2(j.waitFor([&] { return chip->property("selected").toBool(); }), qPrintable(rate));
        QVERIFY(Journey::comesToRest(j.named(u"rate_2"_s)));
        QVERIFY2(rates->property("rowCount").toInt() == 1, qPrintable(u"at %1x the chips take two lines"_s.arg(rate)));
        QCOMPARE(Journey::sceneRect(rates), row);
        QCOMPARE(player->height(), playerHeight);
    }
}

// The application menu, opened with the pointer and closed with Escape or by
// a click elsewhere (the window manager's title bar first), leaves its entry
// unlit, and the next click does what it points at.
void ScreensJourneys::applicationMenuLetsGoWhenItCloses()
{
    Journey j;
    j.launch();
    QQuickWindow *window = j.window();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QVERIFY(j.waitFor([&] { return !window->frameMargins().isNull(); }, 10000));
    QQuickItem *entry = j.menuBarEntry(u"Quillet"_s);
    QVERIFY(entry);
    const auto lit = [&] {
        const auto *background = entry->property("background").value<QQuickItem *>();
        return background && background->isVisible() && background->property("color").value<QColor>().alpha() > 0;
    };
    // The sections' rows are made anew when the Team row comes with the
    // user's teams, which may be while the journey runs: a new row is placed
    // only as it is laid out.
    const auto section = [&](const QString &title) {
        const auto row = [&]() -> const QQuickItem * { return j.textIn(u"sections"_s, title); };
        (void)Journey::comesToRest(row);
        return centreOf(row());
    };

    // Closed with Escape.
    pointerClick(centreOf(entry));
    QVERIFY2(j.waitForText(u"Quit Quillet"_s), "the menu never opened");
    j.key(Qt::Key_Escape);
    QVERIFY(j.waitForNoText(u"Quit Quillet"_s));
    pointerClick(section(u"Settings"_s));
    QVERIFY2(j.waitForText(u"Sign out"_s), "the click on Settings did nothing");
    QVERIFY2(!lit(), "the entry stays lit after its menu closed");
    pointerClick(centreOf(entry));
    QVERIFY2(j.waitForText(u"Quit Quillet"_s), "the click on the menu's entry was swallowed");

    // Left open while the window manager's title bar is clicked, then closed by a click in the window.
    pointerClick(
        QPoint(window->frameGeometry().center().x(), window->frameGeometry().top() + window->frameMargins().top() / 2));
    pointerClick(section(u"Library"_s));
    QVERIFY(j.waitForNoText(u"Quit Quillet"_s));
    QVERIFY2(j.waitForNoText(u"Sign out"_s), "the click on Library did nothing");
    QVERIFY2(!lit(), "the entry stays lit after its menu closed");

    // Closed by its own entry, opened again by the next click on it.
    pointerClick(centreOf(entry));
    QVERIFY(j.waitForText(u"Quit Quillet"_s));
    pointerClick(centreOf(entry));
    QVERIFY(j.waitForNoText(u"Quit Quillet"_s));
    pointerClick(section(u"Settings"_s));
    QVERIFY(j.waitForText(u"Sign out"_s));
    QVERIFY2(!lit(), "the entry stays lit after its menu closed");
    pointerClick(centreOf(entry));
    QVERIFY2(j.waitForText(u"Quit Quillet"_s), "the click on the menu's entry was swallowed");
    j.key(Qt::Key_Escape);
    QVERIFY(j.waitForNoText(u"Quit Quillet"_s));
}

// The live screen, made ahead and kept behind the others, is not reported
// as showing while another screen shows, nor is anything on it; in front, it is.
void ScreensJourneys::hiddenLiveScreenIsNotReportedAsShowing()
{
    Journey j;
    j.launch();
    const std::function<QQuickItem *(QQuickItem *, const QString &)> find
        = [&](QQuickItem *item, const QString &name) -> QQuickItem * {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    };
    QQuickItem *screen = nullptr;
    QVERIFY2(j.waitFor(
                 [&] {
                     QQuickItem *layer = find(j.window()->contentItem(), u"liveLayer"_s);
                     screen = layer ? layer->property("screen").value<QQuickItem *>() : nullptr;
                     return screen && find(screen, u"startButton"_s);
                 },
                 20000),
        "the live screen was never made");
    // Every control of the screen that a screen reader could be told of, and
    // whether any is told as showing.
    const std::function<void(QQuickItem *, QStringList &)> showing = [&](QQuickItem *item, QStringList &out) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        if (node && node->role() == QAccessible::Button && !node->state().invisible)
            out << node->text(QAccessible::Name);
        for (QQuickItem *child : item->childItems())
            showing(child, out);
    };
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QStringList shown;
    showing(screen, shown);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u", "_s)));

    j.goTo(u"Live Transcription"_s);
    QVERIFY(j.waitForText(u"Start Live Recording"_s));
    shown.clear();
    showing(screen, shown);
    QVERIFY2(shown.contains(u"Start Live Recording"_s), qPrintable(shown.join(u", "_s)));
}

void ScreensJourneys::fieldsAndHeadingsAreNamed_data()
{
    QTest::addColumn<bool>("signedIn");
    // The sidebar row to open ("" for the first screen), then the recording to open.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("recording");
    // Fields and headings that must be among those made, by the names they are told by.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("headings");
    QTest::newRow("library") << true << QString() << QString() << QStringList {u"Search recordings"_s}
                             << QStringList {u"Welcome to Quillet"_s};
    QTest::newRow("recording page") << true << QString() << u"Weekly product sync"_s
                                    << QStringList {u"Search this transcript"_s, u"Comment"_s,
                                           u"e.g. What did we decide?"_s}
                                    << QStringList();
    QTest::newRow("ask memory") << true << u"Ask Memory"_s << QString() << QStringList {u"Ask your memory…"_s}
                                << QStringList();
    QTest::newRow("messages") << true << u"Messages"_s << QString() << QStringList() << QStringList();
    QTest::newRow("templates") << true << u"Templates"_s << QString() << QStringList() << QStringList {u"Templates"_s};
    QTest::newRow("team") << true << u"Team"_s << QString() << QStringList() << QStringList();
    QTest::newRow("settings") << true << u"Settings"_s << QString() << QStringList() << QStringList();
    // A field under a label of its own is told by the label, not by the
    // example its placeholder shows.
    QTest::newRow("sign in") << false << QString() << QString() << QStringList {u"Name"_s, u"Email"_s} << QStringList();
}

// Every text field and heading the app has made, shown or not, is told to a
// screen reader by a name: its label, or what its placeholder asks for.
void ScreensJourneys::fieldsAndHeadingsAreNamed()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, section);
    QFETCH(QString, recording);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, headings);
    Journey j;
    j.launch(signedIn);
    if (signedIn)
        QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    else
        j.clickText(u"I already have an account"_s);
    if (!signedIn)
        QVERIFY(j.waitFor([&] { return j.named(u"passwordField"_s) != nullptr; }, 10000));
    if (!section.isEmpty())
        j.goTo(section);
    if (!recording.isEmpty()) {
        j.openRecording(recording);
        QVERIFY(j.waitFor([&] { return j.named(u"pageScroll"_s) != nullptr; }, 10000));
        // The cards below the first screen are made when the page reaches them.
        QVERIFY(j.scrollUntilShown(j.named(u"pageScroll"_s), [&] { return j.named(u"commentComposer"_s); }));
    }
    for (const QString &heading : std::as_const(headings))
        QVERIFY2(j.waitForText(heading, 10000), qPrintable(heading));

    // As when a screen reader is running: every control is then told to it.
    QAccessible::setActive(true);
    QStringList fieldNames, headingNames, unnamed;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item)) {
            const QAccessible::Role role = node->role();
            const QString name = node->text(QAccessible::Name);
            if (role == QAccessible::EditableText || role == QAccessible::Heading) {
                (role == QAccessible::Heading ? headingNames : fieldNames) << name;
                // The toolkit never tells the name of a masked field, whatever it is given.
                if (name.trimmed().isEmpty() && !node->state().passwordEdit)
                    unnamed << QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName();
            }
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(j.window()->contentItem());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    for (const QString &field : std::as_const(fields))
        QVERIFY2(fieldNames.contains(field), qPrintable(field + u" not among "_s + fieldNames.join(u", "_s)));
    for (const QString &heading : std::as_const(headings))
        QVERIFY2(headingNames.contains(heading), qPrintable(heading + u" not among "_s + headingNames.join(u", "_s)));
}

QUILLET_JOURNEY_MAIN(ScreensJourneys)
#include "tst_screens.moc"
