#include "account/AppleSignInSession.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    QList<QUrl> opened;
    bool browserWorks = true;
    AppleSignInSession session {QUrl(QStringLiteral("https://api.quillet.test/api")), [this](const QUrl &url) {
                                    opened.append(url);
                                    return browserWorks;
                                }};
    QSignalSpy handoffs {&session, &AppleSignInSession::handoffReceived};
    QSignalSpy failures {&session, &AppleSignInSession::failed};

    QString state() const { return QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state")); }
};

} // namespace

class TestAppleSignIn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void authorizationAddressIsExact()
    {
        Fixture f;
        f.session.start();
        QCOMPARE(f.opened.size(), 1);
        const QString state = f.state();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(state)
                    .hasMatch());
        QCOMPARE(f.opened.first().toEncoded(),
            "https://appleid.apple.com/auth/authorize?response_type=code%20id_token&response_mode=form_post"
            "&client_id=app.quillet.web&redirect_uri=https://api.quillet.test/api/auth/apple/native/callback"
            "&scope=name%20email&state="
                + state.toLatin1());
        QVERIFY(f.session.isPending());
    }

    // Callbacks for the pending session: each ends it, with one outcome.
    void callbacks_data()
    {
        QTest::addColumn<QString>("query"); // "{state}" stands for the press's own state
        QTest::addColumn<QString>("handoff"); // empty: no hand-off is passed on
        QTest::addColumn<QString>("message"); // empty: no message

        const QString failed = QStringLiteral("Couldn't complete Apple sign-in.");
        const QString noResponse = QStringLiteral("Apple sign-in didn't return a response. Please try again.");
        const QString unverified = QStringLiteral("Couldn't verify the Apple sign-in response. Please try again.");
        QTest::newRow("good") << "handoff=H1&state={state}"
                              << "H1"
                              << "";
        QTest::newRow("encoded hand-off") << "handoff=a%2Bb%26c&state={state}"
                                          << "a+b&c"
                                          << "";
        QTest::newRow("no query") << ""
                                  << "" << noResponse;
        QTest::newRow("error beside a good hand-off") << "error=denied&handoff=H1&state={state}"
                                                      << "" << failed;
        QTest::newRow("error without value is no error") << "error&handoff=H1&state={state}"
                                                         << "H1"
                                                         << "";
        QTest::newRow("no hand-off") << "state={state}"
                                     << "" << noResponse;
        QTest::newRow("empty hand-off") << "handoff=&state={state}"
                                        << "" << noResponse;
        QTest::newRow("no state") << "handoff=H1"
                                  << "" << unverified;
        QTest::newRow("other state") << "handoff=H1&state=0000"
                                     << "" << unverified;
        QTest::newRow("state in other case") << "handoff=H1&state={lower}"
                                             << "" << unverified;
        QTest::newRow("first of two states counts") << "handoff=H1&state={state}&state=x"
                                                    << "H1"
                                                    << "";
        QTest::newRow("second of two states ignored") << "handoff=H1&state=x&state={state}"
                                                      << "" << unverified;
    }
    void callbacks()
    {
        QFETCH(QString, query);
        QFETCH(QString, handoff);
        QFETCH(QString, message);
        Fixture f;
        f.session.start();
        query.replace(QStringLiteral("{state}"), f.state()).replace(QStringLiteral("{lower}"), f.state().toLower());
        QUrl url(QStringLiteral("app.quillet.macos://auth/apple"));
        if (!query.isEmpty())
            url.setQuery(query);

        QVERIFY(f.session.handleURL(url));
        QVERIFY(!f.session.isPending());
        QCOMPARE(f.handoffs.size(), handoff.isEmpty() ? 0 : 1);
        if (!handoff.isEmpty())
            QCOMPARE(f.handoffs.first().at(1).toString(), handoff);
        QCOMPARE(f.failures.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(f.failures.first().at(1).toString(), message);

        // Used once: the same link again is ignored.
        QVERIFY(!f.session.handleURL(url));
        QCOMPARE(f.handoffs.size() + f.failures.size(), 1);
    }

    // Links that no pending session asked for change nothing.
    void ignoredLinks()
    {
        Fixture f;
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=S"))));

        f.session.start();
        const QString good = QStringLiteral("app.quillet.macos://x?handoff=H&state=") + f.state();
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("https://evil.test/?handoff=H&state=") + f.state())));
        QVERIFY(!f.session.handleURL(QUrl(good + QStringLiteral("&pad=") + QString(5000, QLatin1Char('x')))));
        QVERIFY(f.session.isPending());
        QCOMPARE(f.handoffs.size() + f.failures.size(), 0);
        QVERIFY(f.session.handleURL(QUrl(good)));
        QCOMPARE(f.handoffs.size(), 1);
    }

    // A session ends without a word when replaced, cancelled or expired, and
    // its state is no good afterwards.
    void silentEnds()
    {
        Fixture f;
        f.session.start();
        const QString first = f.state();
        f.session.start();
        QVERIFY(f.session.isPending());
        QVERIFY(f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + first)));
        QCOMPARE(f.failures.size(), 1); // the earlier press's state does not verify
        QCOMPARE(f.handoffs.size(), 0);
        f.failures.clear();

        // A sheet that goes away ends its own session only.
        const quint64 older = f.session.start();
        const quint64 newer = f.session.start();
        f.session.cancel(older);
        QVERIFY(f.session.isPending());
        f.session.cancel(newer);
        QVERIFY(!f.session.isPending());
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + f.state())));

        f.session.setLifetime(20ms);
        f.session.start();
        QTRY_VERIFY(!f.session.isPending());
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + f.state())));
        QCOMPARE(f.failures.size() + f.handoffs.size(), 0);
    }

    void browserThatDoesNotOpen()
    {
        Fixture f;
        f.browserWorks = false;
        const quint64 session = f.session.start();
        QVERIFY(!f.session.isPending());
        QTRY_COMPARE(f.failures.size(), 1);
        QCOMPARE(f.failures.first().first().toULongLong(), session);
        QCOMPARE(f.failures.first().at(1).toString(), QStringLiteral("Couldn't complete Apple sign-in."));
    }
};

QTEST_GUILESS_MAIN(TestAppleSignIn)
#include "tst_applesignin.moc"
