/*
 * Checks the colour table, the decision between light and dark, and how that decision reaches the
 * palettes seen by QML. Preferences holds the user's choice, a fixed system appearance plays the
 * desktop, Appearance settles on light or dark from the two, and QuilletPalette turns the result
 * into colours. The tests build this chain from the bottom up on the stack, so an object is
 * destroyed before the ones it points to. The tray test also installs its objects as process-wide
 * instances, and has to take them out again before they go out of scope.
 */
#include "design/Appearance.h"
#include "core/Preferences.h"
#include "design/QuilletPalette.h"
#include "design/SingletonInstance.h"
#include "design/SystemAppearance.h"
#include "app/TrayIcon.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <quilletkit/Palette.h>

// Needed by the tray test, whose components import Quillet from the statically linked module.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;

class PaletteTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void colourConversionKeepsTableValues();
    void scheme_data();
    void scheme();
    void toggleStoresTheOppositeOfWhatIsShown_data();
    void toggleStoresTheOppositeOfWhatIsShown();
    void paletteFollowsSystemAndChoiceLive();
    void trayPopupFollowsTheDesktop_data();
    void trayPopupFollowsTheDesktop();
};

void PaletteTest::table_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("role");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");
    // One role with its light colour in l and its dark one in d, as red, green and blue from 0 to
    // 1.
    struct Row
    {
        const char *role;
        double l[3];
        double d[3];
    };
    // These figures are a second copy of the table in the palette library, so a colour changed
    // there has to be changed here as well, to the same four decimals.
    const Row rows[] = {
        {"background", {1, 1, 1}, {0.0667, 0.0667, 0.0784}},
        {"surface", {1, 1, 1}, {0.0941, 0.0980, 0.1137}},
        {"surfaceMuted", {0.9725, 0.9765, 0.9804}, {0.1176, 0.1255, 0.1412}},
        {"surfaceRaised", {1, 1, 1}, {0.1490, 0.1569, 0.1804}},
        {"border", {0.8980, 0.9059, 0.9216}, {0.1725, 0.1804, 0.2078}},
        {"borderStrong", {0.8196, 0.8353, 0.8588}, {0.2353, 0.2431, 0.2745}},
        {"textPrimary", {0.0863, 0.0980, 0.1333}, {0.9569, 0.9608, 0.9686}},
        {"textSecondary", {0.3333, 0.3608, 0.4196}, {0.7137, 0.7255, 0.7569}},
        {"textMuted", {0.5961, 0.6314, 0.6980}, {0.4549, 0.4667, 0.4980}},
        {"accent", {0.1451, 0.3882, 0.9216}, {0.2314, 0.5098, 0.9647}},
        {"accentHover", {0.1137, 0.3059, 0.8471}, {0.3765, 0.6471, 0.9804}},
        {"accentSoft", {0.8588, 0.9176, 0.9961}, {0.1176, 0.2275, 0.5412}},
        {"onAccent", {1, 1, 1}, {1, 1, 1}},
        {"success", {0.0510, 0.5804, 0.5333}, {0.1765, 0.8314, 0.7490}},
        {"warning", {0.7059, 0.3255, 0.0353}, {0.9843, 0.7490, 0.1412}},
        {"danger", {0.8627, 0.1490, 0.1490}, {0.9725, 0.4431, 0.4431}},
        {"recordPulse", {0.8627, 0.1490, 0.1490}, {0.9725, 0.4431, 0.4431}},
    };
    // Each of the 17 roles yields a light and a dark case, 34 in all, named after the role so that
    // a failure points at its colour.
    for (const Row &row : rows) {
        QTest::addRow("light %s", row.role) << false << row.role << row.l[0] << row.l[1] << row.l[2];
        QTest::addRow("dark %s", row.role) << true << row.role << row.d[0] << row.d[1] << row.d[2];
    }
}

void PaletteTest::table()
{
    QFETCH(bool, dark);
    QFETCH(QString, role);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    const auto roles = quilletkit::paletteRoles(quilletkit::paletteFor(dark));
    // The names and the colours are parallel arrays: the position of the name is the index of its
    // colour. The check for end() must come first, or an unknown role would index past the
    // colours.
    const auto it
        = std::find(quilletkit::paletteRoleNames.begin(), quilletkit::paletteRoleNames.end(), role.toStdString());
    QVERIFY(it != quilletkit::paletteRoleNames.end());
    const quilletkit::RGB rgb = roles[size_t(it - quilletkit::paletteRoleNames.begin())];
    // Exact decimals, not 8-bit approximations.
    QCOMPARE(rgb.red, r);
    QCOMPARE(rgb.green, g);
    QCOMPARE(rgb.blue, b);

    // The same role is now read through the palette the application uses. Without preferences
    // there is no stored choice, so the desktop's scheme decides.
    FixedSystemAppearance system(dark);
    Appearance appearance(nullptr, &system);
    QuilletPalette palette(&appearance);
    const QColor c = palette.role(role);
    QVERIFY(c.isValid());
    QCOMPARE(c.alphaF(), 1.0f);
    // QColor keeps 16 bits a channel, in steps of 1/65535 or about 1.5e-5. Rounding is off by at
    // most half a step, below the 2e-5 allowed, while rounding to 8 bits could be off by almost
    // 2e-3.
    QVERIFY(qAbs(c.redF() - r) < 2e-5 && qAbs(c.greenF() - g) < 2e-5 && qAbs(c.blueF() - b) < 2e-5);
}

void PaletteTest::colourConversionKeepsTableValues()
{
    // A palette without an Appearance is light, and an unknown role gives an invalid colour.
    QuilletPalette palette(nullptr);
    QVERIFY(!palette.dark());
    QVERIFY(!palette.role(QStringLiteral("nope")).isValid());
    // 0.9725 is not 248/255: the colour keeps the table's decimal.
    QVERIFY(qAbs(palette.surfaceMuted().redF() - 0.9725) < 2e-5);
    // 248/255 is about 0.97255, some 4.6e-5 from the stored value. The margin is thus wide enough
    // to tell a colour that went through 8 bits from one that did not.
    QVERIFY(qAbs(palette.surfaceMuted().redF() - 248.0 / 255.0) > 2e-5);
}

// The panel's result depends on the user's choice only where the desktop states no scheme. With
// "dark" chosen on a light desktop the panel is light if the scheme is stated, and dark like the
// window if it is not.
void PaletteTest::trayPopupFollowsTheDesktop_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<bool>("stated");
    QTest::addColumn<bool>("panelDark");
    QTest::newRow("light chosen, dark desktop") << "light" << true << true << true;
    QTest::newRow("dark chosen, light desktop") << "dark" << false << true << false;
    QTest::newRow("desktop's own, dark") << "system" << true << true << true;
    QTest::newRow("dark chosen, desktop states no scheme") << "dark" << false << false << true;
    QTest::newRow("light chosen, desktop states no scheme") << "light" << false << false << false;
}

// The app's window wears the chosen scheme; the tray's panel, part of the
// desktop, wears the desktop's, live, where the desktop states one (else
// the window's).
void PaletteTest::trayPopupFollowsTheDesktop()
{
    QFETCH(QString, choice);
    QFETCH(bool, systemDark);
    QFETCH(bool, stated);
    QFETCH(bool, panelDark);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // Stored before Appearance is built, so the choice is already there when it is first asked.
    prefs.setValue(Appearance::settingsKey, choice);
    FixedSystemAppearance system(systemDark);
    system.setStatesScheme(stated);
    Appearance appearance(&prefs, &system);
    QuilletPalette windowPalette(&appearance);
    // The QML singletons are taken from these instances, so both have to be in place before an
    // engine creates a component that uses QuilletPalette.
    SingletonInstance<Appearance>::install(&appearance);
    SingletonInstance<QuilletPalette>::install(&windowPalette);
    // Creates a new object in the given engine, copies two values out of it and deletes it on
    // return. Each call thus reads what that engine's palette says at that moment.
    const auto darkIn = [](QQmlEngine &engine) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quillet\nQtObject { readonly property bool dark: QuilletPalette.dark;"
                          " readonly property color background: QuilletPalette.background }",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        return std::pair(object->property("dark").toBool(), object->property("background").value<QColor>());
    };
    QQmlEngine app;
    app.addImportPath(QStringLiteral("qrc:/"));
    // A QML singleton exists once per engine. The popup's own engine is what lets its
    // QuilletPalette differ from the window's within one process. It needs the import paths of the
    // first engine to find the module.
    const auto popup = TrayIcon::makePopupEngine(app.importPathList());
    // The window's side of the rule: it follows Appearance, whatever the desktop prefers.
    QCOMPARE(darkIn(app).first, appearance.dark());
    QCOMPARE(darkIn(*popup).first, panelDark);
    QCOMPARE(darkIn(*popup).second, QuilletPalette::color(quilletkit::paletteFor(panelDark).background));
    // The desktop states its scheme now, or changes it: the panel follows.
    system.setStatesScheme(true);
    // Flipping the preference makes the expected answer the opposite of the desktop's first one.
    // With "light" chosen and no scheme stated, the panel goes from the window's light to the
    // desktop's dark. The engine is the same as before, so its palette has to change while in use.
    system.setPrefersDark(!systemDark);
    QCOMPARE(darkIn(*popup).first, !systemDark);
    // The installed objects live on this stack frame, so the instances are cleared before the
    // function ends and the next test starts without them.
    SingletonInstance<QuilletPalette>::install(nullptr);
    SingletonInstance<Appearance>::install(nullptr);
}

void PaletteTest::scheme_data()
{
    // An invalid QVariant stands for a key that was not written, which is a different case from
    // the stored word "system".
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("dark");
    QTest::newRow("absent, light desktop") << QVariant() << false << "system" << false;
    QTest::newRow("absent, dark desktop") << QVariant() << true << "system" << true;
    QTest::newRow("system, dark desktop") << QVariant(QStringLiteral("system")) << true << "system" << true;
    QTest::newRow("light over dark desktop") << QVariant(QStringLiteral("light")) << true << "light" << false;
    QTest::newRow("dark over light desktop") << QVariant(QStringLiteral("dark")) << false << "dark" << true;
    // The stored word is compared exactly, and anything but the known words counts as "system".
    // The desktop is light here, so taking "Dark" for "dark" would show at once as a wrong result.
    QTest::newRow("capitalised is system") << QVariant(QStringLiteral("Dark")) << false << "system" << false;
    QTest::newRow("misspelt is system") << QVariant(QStringLiteral("drak")) << true << "system" << true;
}

void PaletteTest::scheme()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, systemDark);
    QFETCH(QString, choice);
    QFETCH(bool, dark);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // Skipped for an invalid value, so the key stays absent.
    if (stored.isValid())
        prefs.setValue(Appearance::settingsKey, stored);
    FixedSystemAppearance system(systemDark);
    Appearance appearance(&prefs, &system);
    QCOMPARE(appearance.choice(), choice);
    QCOMPARE(appearance.dark(), dark);
    // Ties the decision to the colours: the palette must use the table that belongs to the
    // expected scheme.
    QCOMPARE(QuilletPalette(&appearance).background(), QuilletPalette::color(quilletkit::paletteFor(dark).background));
}

// What is written is an explicit scheme, even when "system" was in force: on a dark desktop the
// screen shows dark, so toggling stores "light". Afterwards the choice no longer depends on the
// desktop.
void PaletteTest::toggleStoresTheOppositeOfWhatIsShown_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QString>("written");
    QTest::newRow("system on dark desktop") << QVariant() << true << "light";
    QTest::newRow("system on light desktop") << QVariant(QStringLiteral("system")) << false << "dark";
    QTest::newRow("light") << QVariant(QStringLiteral("light")) << true << "dark";
    QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << false << "light";
}

void PaletteTest::toggleStoresTheOppositeOfWhatIsShown()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, systemDark);
    QFETCH(QString, written);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    if (stored.isValid())
        prefs.setValue(Appearance::settingsKey, stored);
    FixedSystemAppearance system(systemDark);
    Appearance appearance(&prefs, &system);
    Appearance second(&prefs, &system); // another reader of the same key stays in step
    // Taken before the toggle, because the results below are compared with its opposite.
    const bool before = appearance.dark();
    // The spy listens to the second reader, which is not toggled itself and learns of the change
    // through the shared preferences and nothing else. A count of 1 also rules out a repeated
    // signal for one change.
    QSignalSpy spy(&second, &Appearance::changed);
    appearance.toggle();
    QCOMPARE(prefs.string(Appearance::settingsKey), written);
    QCOMPARE(appearance.dark(), !before);
    QCOMPARE(second.dark(), !before);
    QCOMPARE(spy.count(), 1);
}

void PaletteTest::paletteFollowsSystemAndChoiceLive()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // Starts light with no choice stored, so the palette depends on the desktop at first.
    FixedSystemAppearance system(false);
    Appearance appearance(&prefs, &system);
    QuilletPalette palette(&appearance);
    QSignalSpy spy(&palette, &QuilletPalette::changed);

    system.setPrefersDark(true);
    // The new value is there as soon as the setter returns, with no event loop in between, and one
    // change of the desktop gives one signal.
    QVERIFY(palette.dark());
    QCOMPARE(spy.count(), 1);

    // The desktop is dark at this point, so a light palette can come only from the stored choice.
    prefs.setValue(Appearance::settingsKey, QStringLiteral("light"));
    QVERIFY(!palette.dark());
    // An explicit choice ignores later desktop changes.
    system.setPrefersDark(false);
    // Going to light and back to dark makes two real changes, and ends on the scheme that differs
    // from the choice. A palette that still followed the desktop would be dark here.
    system.setPrefersDark(true);
    QVERIFY(!palette.dark());
}

QTEST_MAIN(PaletteTest)
#include "tst_palette.moc"
