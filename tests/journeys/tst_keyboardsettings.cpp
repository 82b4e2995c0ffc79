// A journey with the keyboard alone through the sign-in sheet and down the
// whole settings page: what is typed as the sheet opens lands in its first
// field, and every control of the page Tab reaches is moved into view with
// its focus ring (a field's own outline) drawn whole. QUILLET_SHOTS_DIR, when set, receives pictures
// of the sheet and of rings low on the page.
#include "Journey.h"
#include "TestTime.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

QQuickItem *focused()
{
    auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    return window ? window->activeFocusItem() : nullptr;
}

QQuickItem *ancestorNamed(QQuickItem *item, const QString &name)
{
    for (; item; item = item->parentItem()) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

/// The focus ring drawn for `item`: its own, or that of the control it is
/// part of; a text field marks its focus with its own outline.
QQuickItem *ringOf(QQuickItem *item)
{
    if (item->inherits("QQuickTextField") || item->inherits("QQuickTextArea"))
        return item;
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        const QList<QQuickItem *> children = i->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == u"focusRing"_s && child->isVisible() && child->opacity() > 0)
                return child;
        }
        if (i->inherits("QQuickControl"))
            break;
    }
    return nullptr;
}

/// Where the page that scrolls `item` shows its content, in the window's coordinates.
QRectF pageView(const QQuickItem *item)
{
    const QQuickItem *view = Journey::scrollingView(item);
    return view ? Journey::sceneRect(view) : QRectF();
}

void shoot(const Journey &j, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUILLET_SHOTS_DIR");
    if (!dir.isEmpty())
        j.shot(dir + u"/keyboard-"_s + name);
}

} // namespace

class KeyboardSettingsJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signInThenDownTheSettings();
};

#define STEP(what, condition) QVERIFY2(condition, what)

void KeyboardSettingsJourneys::signInThenDownTheSettings()
{
    Journey j;
    j.launch(false);
    STEP("the new window has no keyboard",
        Journey::waitFor([&] { return QGuiApplication::focusWindow() == j.window(); }));

    // The sheet opens on its e-mail field: typing goes there at once.
    STEP("Tab never reaches \"I already have an account\"", j.tabTo(u"haveAccount"_s));
    j.key(Qt::Key_Space);
    STEP("the sheet never opened", Journey::waitFor([&] { return j.named(u"emailField"_s) != nullptr; }));
    STEP("the e-mail field does not have the keyboard as the sheet opens",
        Journey::waitFor([&] { return ancestorNamed(focused(), u"emailField"_s) != nullptr; }));
    j.type(j.demo.email());
    STEP("the typed address never showed in the e-mail field", Journey::waitFor([&] {
        QQuickItem *field = j.named(u"emailField"_s);
        return field && field->property("text").toString() == j.demo.email();
    }));
    // The picture once the window has drawn the sheet with what was typed.
    QSignalSpy frames(j.window(), &QQuickWindow::frameSwapped);
    j.window()->update();
    STEP("the window never drew the sheet", frames.wait(within(5000)));
    shoot(j, u"sign-in-sheet"_s);
    STEP("Tab never reaches the password field", j.tabTo(u"passwordField"_s, 3));
    j.type(j.demo.password());
    j.key(Qt::Key_Return);
    STEP("signing in never ended on the library", j.waitForText(u"Weekly product sync"_s, 15000));
    QCOMPARE(j.received("POST", u"/auth/login"_s).size(), 1);

    // Settings, from the account's row at the foot of the sidebar.
    STEP("Tab never reaches the account's row", j.tabTo(u"accountFooter"_s));
    j.key(Qt::Key_Return);
    STEP("Settings never opened", Journey::waitFor([&] { return j.named(u"accountCard"_s) != nullptr; }, 10000));
    const QQuickItem *column = ancestorNamed(j.named(u"accountCard"_s), u"settingsColumn"_s);
    QVERIFY(column);
    // The page has all its cards: the calendar's, the last to load, is there.
    STEP("the calendar card never came", Journey::waitFor([&] {
        const auto *card = column->findChild<QQuickItem *>(u"calendarCard"_s);
        return card && card->isVisible();
    }));

    const qreal pageHeight = pageView(j.named(u"accountCard"_s)).height();
    QVERIFY(pageHeight > 0);

    // Down the page with Tab, then back up with Shift+Tab: each control the
    // keys reach stands on view with its whole ring.
    for (const bool backwards : {false, true}) {
        QStringList faults;
        int stops = 0;
        qreal lowest = 0;
        bool inPage = false;
        bool lowShot = false;
        for (int presses = 0; presses < 200; ++presses) {
            backwards ? j.key(Qt::Key_Backtab, Qt::ShiftModifier) : j.key(Qt::Key_Tab);
            QQuickItem *item = focused();
            if (!item || !ancestorNamed(item, u"settingsColumn"_s)) {
                if (inPage)
                    break;
                continue;
            }
            inPage = true;
            ++stops;
            const QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                              : item->objectName();
            QQuickItem *ring = nullptr;
            const bool inView = Journey::waitFor(
                [&] {
                    ring = ringOf(item);
                    const QRectF view = pageView(item);
                    return ring && view.adjusted(-1, -1, 1, 1).contains(Journey::sceneRect(ring));
                },
                2000);
            if (!ring)
                faults << name + u": no focus ring"_s;
            else if (!inView)
                faults << name + u": its ring is out of view"_s;
            const qreal y = item->mapToItem(column, QPointF()).y();
            lowest = std::max(lowest, y);
            // Pictures of the first ring drawn after the page moved down, and
            // of the page's last control, where Shift+Tab comes back in.
            if (!backwards && !lowShot && y > pageHeight) {
                lowShot = true;
                shoot(j, u"settings-low-ring"_s);
            }
            if (backwards && stops == 1)
                shoot(j, u"settings-last-ring"_s);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
        QVERIFY2(stops > 10, qPrintable(u"only %1 stops on the page"_s.arg(stops)));
        // The page is longer than the window: the keys took it to its foot.
        QVERIFY2(lowest > pageHeight, "Tab never went below the first screen");
    }
}

QUILLET_JOURNEY_MAIN(KeyboardSettingsJourneys)
#include "tst_keyboardsettings.moc"
