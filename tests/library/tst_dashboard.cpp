/*
 * Checks the greeting built from an instant, a time zone and an optional name, and that a
 * dismissed banner stays dismissed. The greeting tests pass fixed instants, so the machine's clock
 * and zone cannot change a result. The banner test opens one settings file with two preferences
 * objects in turn, the first gone before the second exists, which stands for a restart.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "library/Greeting.h"
#include "library/OnboardingState.h"
#include "core/Preferences.h"

using namespace quillet;

class TestDashboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void greetingText_data();
    void greetingText();
    void greetingUsesLocalHour();
    void bannerStaysDismissedAcrossRestarts();
};

void TestDashboard::greetingText_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QVariant>("name"); // invalid: no name
    QTest::addColumn<QString>("expected");

    QTest::newRow("11:59") << "11:59" << QVariant() << "Good morning";
    QTest::newRow("12:00") << "12:00" << QVariant() << "Good afternoon";
    QTest::newRow("17:59") << "17:59" << QVariant() << "Good afternoon";
    QTest::newRow("18:00") << "18:00" << QVariant() << "Good evening";
    QTest::newRow("00:30") << "00:30" << QVariant() << "Good morning";
    QTest::newRow("one word") << "09:00" << QVariant(QStringLiteral("Ann")) << "Good morning, Ann";
    QTest::newRow("two words") << "09:00" << QVariant(QStringLiteral("Ann Lee")) << "Good morning, Ann";
    QTest::newRow("empty name") << "09:00" << QVariant(QString()) << "Good morning, ";
    // The name is cut at its first space: "Ann Lee" gives "Ann", and " Ann" leaves nothing after
    // the comma.
    QTest::newRow("leading space") << "09:00" << QVariant(QStringLiteral(" Ann")) << "Good morning, ";
}

void TestDashboard::greetingText()
{
    QFETCH(QString, time);
    QFETCH(QVariant, name);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2024, 5, 1), QTime::fromString(time, QStringLiteral("hh:mm")), QTimeZone::utc());
    // A valid variant holding an empty string stays a present name; only an invalid one becomes
    // nullopt. The "empty name" row depends on that difference.
    const std::optional<QString> userName = name.isValid() ? std::optional(name.toString()) : std::nullopt;
    QCOMPARE(greeting(now, QTimeZone::utc(), userName), expected);
}

void TestDashboard::greetingUsesLocalHour()
{
    // 10:30 UTC is 12:30 in Berlin in summer.
    const QDateTime now(QDate(2024, 7, 1), QTime(10, 30), QTimeZone::utc());
    QCOMPARE(greeting(now, QTimeZone("Europe/Berlin"), std::nullopt), QStringLiteral("Good afternoon"));
}

void TestDashboard::bannerStaysDismissedAcrossRestarts()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        Preferences preferences(file);
        // Declared after the preferences it points to, so it is destroyed before them at the end
        // of this block.
        OnboardingState state;
        QSignalSpy spy(&state, &OnboardingState::onboardedChanged);
        state.setPreferences(&preferences);
        QVERIFY(!state.onboarded());
        state.dismiss();
        QVERIFY(state.onboarded());
        QCOMPARE(spy.count(), 1);
    }
    Preferences reopened(file);
    OnboardingState state;
    state.setPreferences(&reopened);
    QVERIFY(state.onboarded());
}

QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
