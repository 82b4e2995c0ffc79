// Every control of the real application, as a screen reader and a keyboard
// user meet it: each screen's item tree, walked as the app builds it, holds no
// control that takes clicks without an accessible role and name; and each kind
// of control is reached with Tab and acts on Space.
#include "Journey.h"
#include "TestTime.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

bool drawn(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return true;
}

bool takesLeftButton(const QObject *o)
{
    const QVariant buttons = o->property("acceptedButtons");
    return buttons.isValid() && (buttons.toInt() & Qt::LeftButton);
}

// Whether `item` reacts to a left click: a button of the controls, a mouse
// area, or an item with an enabled tap handler.
bool takesClicks(const QQuickItem *item)
{
    if (!item->isEnabled())
        return false;
    if (item->inherits("QQuickAbstractButton"))
        return true;
    if (item->inherits("QQuickMouseArea"))
        return takesLeftButton(item);
    const QObjectList children = item->children();
    for (const QObject *child : children) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() && takesLeftButton(child))
            return true;
    }
    return false;
}

// Roles a screen reader offers as something to act on.
bool actionable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    // The stock menu bar's entries, which Qt reads as the bar they open.
    case QAccessible::MenuBar:
        return true;
    default:
        return false;
    }
}

// What a screen reader says for a control: the nearest item at or above it
// that has a role of its own (an unmarked item is read through).
struct Reading
{
    const QQuickItem *node = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

Reading readingOf(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(i));
        if (!iface)
            continue;
        const QAccessible::Role role = iface->role();
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            continue;
        return {i, role, iface->text(QAccessible::Name).trimmed()};
    }
    return {};
}

QString describe(const QQuickItem *item)
{
    QString out = QString::fromLatin1(item->metaObject()->className());
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->objectName().isEmpty()) {
            out += u" in "_s + i->objectName();
            break;
        }
    }
    const QPointF at = item->mapToScene(QPointF(0, 0));
    return out + QStringLiteral(" at %1,%2").arg(at.x()).arg(at.y());
}

void walk(const QQuickItem *item, QStringList &faults)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (takesClicks(item)) {
        const Reading r = readingOf(item);
        if (!actionable(r.role))
            faults.append(describe(item) + QStringLiteral(": read as role %1").arg(int(r.role)));
        else if (r.name.isEmpty())
            faults.append(describe(item) + u": no accessible name"_s);
    }
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        walk(child, faults);
}

QStringList unnamedControls()
{
    // As when a screen reader starts: the controls fill in their roles and
    // names once told that assistive technology is active.
    QAccessible::setActive(true);
    QStringList faults;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            walk(quick->contentItem(), faults);
    }
    return faults;
}

// Whether the focus ring is drawn on `item` (a list: on its current row).
bool ringDrawn(const QQuickItem *item)
{
    if (const QVariant current = item->property("currentItem"); current.isValid())
        item = current.value<QQuickItem *>();
    if (!item)
        return false;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children) {
        if (child->objectName() == u"focusRing"_s && drawn(child))
            return true;
    }
    return false;
}

} // namespace

class AccessTest : public QObject
{
    Q_OBJECT

private slots:
    // Each screen as the user reaches it; `ready` (an item's name or a
    // text) is drawn once the screen has loaded.
    void everyControlIsNamed_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("ready");
        QTest::newRow("welcome") << false << QString() << QString() << u"I already have an account"_s;
        QTest::newRow("library") << true << u"Library"_s << QString() << u"Weekly product sync"_s;
        QTest::newRow("recording") << true << QString() << u"Weekly product sync"_s << u"actionsBar"_s;
        QTest::newRow("live") << true << u"Live Transcription"_s << QString() << u"startButton"_s;
        QTest::newRow("ask") << true << u"Ask Memory"_s << QString() << u"What did we decide about pricing?"_s;
        QTest::newRow("templates") << true << u"Templates"_s << QString() << u"templateGrid"_s;
        QTest::newRow("messages") << true << u"Messages"_s << QString() << u"Sam Rivera"_s;
        QTest::newRow("team") << true << u"Team"_s << QString() << u"Your role: "_s;
        QTest::newRow("settings") << true << u"Settings"_s << QString() << u"accountCard"_s;
    }
    void everyControlIsNamed()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, section);
        QFETCH(QString, recording);
        QFETCH(QString, ready);
        Journey j;
        j.launch(signedIn);
        if (!section.isEmpty())
            j.goTo(section);
        if (!recording.isEmpty())
            j.openRecording(recording);
        QVERIFY2(Journey::waitFor([&] { return j.named(ready) || j.textItem(ready, true); }, 10000), qPrintable(ready));
        const QStringList faults = unnamedControls();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }
    // Each kind of control, reached with Tab from the window's start and
    // used with the keys a keyboard user presses: then `shows` (an item's
    // name or a text) is drawn, `gone` is not.
    void keyboardReachesEveryKind_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("gone");
        QTest::newRow("new recording") << u"newRecording"_s << QList<int> {Qt::Key_Space} << u"startButton"_s
                                       << QString();
        QTest::newRow("sidebar row") << u"sections"_s
                                     << QList<int> {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}
                                     << u"startButton"_s << QString();
        QTest::newRow("account footer") << u"accountFooter"_s << QList<int> {Qt::Key_Return} << u"accountCard"_s
                                        << QString();
        QTest::newRow("text button") << u"gotIt"_s << QList<int> {Qt::Key_Space} << QString()
                                     << u"Welcome to Quillet"_s;
    }
    void keyboardReachesEveryKind()
    {
        QFETCH(QString, control);
        QFETCH(QList<int>, keys);
        QFETCH(QString, shows);
        QFETCH(QString, gone);
        Journey j;
        j.launch();
        QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
        const QQuickItem *target = j.tabTo(control);
        QVERIFY2(target, "Tab never reaches it");
        QVERIFY2(ringDrawn(target), "no focus ring");
        for (int key : keys)
            j.key(key);
        if (!shows.isEmpty())
            QVERIFY2(Journey::waitFor([&] { return j.named(shows) || j.textItem(shows); }), qPrintable(shows));
        if (!gone.isEmpty())
            QVERIFY(j.waitForNoText(gone));
    }
    // The recording page moves by the keys of long views: End shows its
    // foot, past the transcript, Home its top again.
    void recordingPageMovesByKeys()
    {
        Journey j;
        j.launch();
        j.openRecording(u"Weekly product sync"_s);
        QVERIFY(Journey::waitFor([&] { return j.named(u"actionsBar"_s) != nullptr; }, 10000));
        const QQuickItem *page = j.tabTo(u"pageScroll"_s);
        QVERIFY2(page, "Tab never reaches the page");
        QVERIFY(page->property("atYBeginning").toBool());
        QVERIFY2(!page->property("atYEnd").toBool(), "the page fits the window");
        j.key(Qt::Key_End);
        QVERIFY2(Journey::waitFor([&] { return page->property("atYEnd").toBool(); }), "End left the page where it was");
        j.key(Qt::Key_PageUp);
        QVERIFY(Journey::waitFor([&] { return !page->property("atYEnd").toBool(); }));
        j.key(Qt::Key_Home);
        QVERIFY(Journey::waitFor([&] { return page->property("atYBeginning").toBool(); }));
    }
};

QUILLET_JOURNEY_MAIN(AccessTest)
#include "tst_access.moc"
