/*
 * Tests a sign-in session that opens Apple's page in a browser and waits for a link to come back
 * to the app. start() makes a new state and hands the address to the opener; handleURL() then
 * returns true for a link that ends the pending session and false for one it ignores. An accepted
 * link gives exactly one signal, a hand-off or a failure, which carries the session's number
 * first. No real browser or network is used, since the opener is a lambda that records addresses.
 */
#include "account/AppleSignInSession.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace quillet;

namespace {

// The list and the flag come before the session because its opener uses them, and the spies come
// after it because they connect to it. The opener captures this, so a fixture must stay where it
// was built.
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

    // Reads the state of the latest press. start() must have been called before, as last() needs a
    // non-empty list.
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
        // A UUID in upper case without braces. The case matters, because a link with the same
        // state in lower case is ignored.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(state)
                    .hasMatch());
        // Compared in encoded form and in full, so parameter order and escaping count too: spaces
        // become %20, while the ":" and "/" of the redirect address stay as they are.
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
        // The hand-off is decoded once: "a%2Bb%26c" arrives as "a+b&c", with the plus kept and the
        // ampersand not taken as a separator.
        QTest::newRow("encoded hand-off") << "handoff=a%2Bb%26c&state={state}"
                                          << "a+b&c"
                                          << "";
        // Both the hand-off and the state are absent here, and the message is about the missing
        // response, so the hand-off is looked at before a missing state.
        QTest::newRow("no query") << ""
                                  << "" << noResponse;
        // An error with a value wins even when everything else in the link is right.
        QTest::newRow("error beside a good hand-off") << "error=denied&handoff=H1&state={state}"
                                                      << "" << failed;
        QTest::newRow("error without value is no error") << "error&handoff=H1&state={state}"
                                                         << "H1"
                                                         << "";
        QTest::newRow("no hand-off") << "state={state}"
                                     << "" << noResponse;
        QTest::newRow("empty hand-off") << "handoff=&state={state}"
                                        << "" << noResponse;
        // A missing or empty state ends the session with a message, whereas a different state,
        // tested in ignoredLinks, leaves it waiting.
        QTest::newRow("no state") << "handoff=H1"
                                  << "" << unverified;
        QTest::newRow("empty state") << "handoff=H1&state="
                                     << "" << unverified;
        QTest::newRow("first of two states counts") << "handoff=H1&state={state}&state=x"
                                                    << "H1"
                                                    << "";
    }
    void callbacks()
    {
        QFETCH(QString, query);
        QFETCH(QString, handoff);
        QFETCH(QString, message);
        Fixture f;
        f.session.start();
        // The state exists only after start(), so the placeholder is filled in here. It consists
        // of hex digits and hyphens and needs no escaping.
        query.replace(QStringLiteral("{state}"), f.state());
        QUrl url(QStringLiteral("app.quillet.macos://auth/apple"));
        if (!query.isEmpty())
            url.setQuery(query);

        QVERIFY(f.session.handleURL(url));
        QVERIFY(!f.session.isPending());
        QCOMPARE(f.handoffs.size(), handoff.isEmpty() ? 0 : 1);
        // Argument 0 is the session's number; the hand-off, or the message for a failure, is
        // argument 1.
        if (!handoff.isEmpty())
            QCOMPARE(f.handoffs.first().at(1).toString(), handoff);
        QCOMPARE(f.failures.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(f.failures.first().at(1).toString(), message);

        // Used once: the same link again is ignored.
        QVERIFY(!f.session.handleURL(url));
        QCOMPARE(f.handoffs.size() + f.failures.size(), 1);
    }

    // Links that the pending session did not ask for change nothing: it keeps
    // waiting for its own answer, which then signs in.
    void ignoredLinks_data()
    {
        QTest::addColumn<QString>("link"); // "{state}" stands for the press's own state
        QTest::newRow("another scheme") << "https://evil.test/?handoff=H&state={state}";
        // State and hand-off are both right, so nothing but the length can be the reason for
        // ignoring this link.
        QTest::newRow("too long") << "app.quillet.macos://x?handoff=H&state={state}&pad=" + QString(5000, u'x');
        QTest::newRow("another state") << "app.quillet.macos://x?handoff=H&state=0000";
        QTest::newRow("state in other case") << "app.quillet.macos://x?handoff=H&state={lower}";
        // The state is compared before the error is considered; otherwise a stray link could end a
        // sign-in that is still under way.
        QTest::newRow("another state, with an error") << "app.quillet.macos://x?error=denied&state=0000";
        QTest::newRow("another state, without a hand-off") << "app.quillet.macos://x?state=0000";
        QTest::newRow("second of two states ignored") << "app.quillet.macos://x?handoff=H&state=x&state={state}";
    }
    void ignoredLinks()
    {
        QFETCH(QString, link);
        Fixture f;
        // With no session started, even a well-formed link is turned away.
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=S"))));

        f.session.start();
        link.replace(QStringLiteral("{state}"), f.state()).replace(QStringLiteral("{lower}"), f.state().toLower());
        QVERIFY(!f.session.handleURL(QUrl(link)));
        QVERIFY(f.session.isPending());
        // Gives queued signals a chance to arrive before their absence is checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.handoffs.size() + f.failures.size(), 0);
        // The ignored link must not have used up the session: the right answer still gets through.
        QVERIFY(f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + f.state())));
        QCOMPARE(f.handoffs.size(), 1);
        QCOMPARE(f.failures.size(), 0);
    }

    // A session ends without a word when replaced or cancelled, and its state
    // is no good afterwards. An earlier press's answer leaves the session of
    // the latest press waiting.
    void silentEnds()
    {
        Fixture f;
        f.session.start();
        const QString first = f.state();
        f.session.start();
        QVERIFY(f.session.isPending());
        // The second start() replaced the first state, so a late answer to the first press is
        // ignored and the newer session goes on waiting.
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + first)));
        QVERIFY(f.session.isPending());
        QCOMPARE(f.failures.size() + f.handoffs.size(), 0);

        // A sheet that goes away ends its own session only.
        const quint64 older = f.session.start();
        const quint64 newer = f.session.start();
        // Cancelling takes the number returned by start(). An outdated number does nothing, so a
        // sheet closed late can't end the session of the one that followed it.
        f.session.cancel(older);
        QVERIFY(f.session.isPending());
        f.session.cancel(newer);
        QVERIFY(!f.session.isPending());
        // state() gives the newer session's own state here, so the link would have matched had
        // that session not been cancelled.
        QVERIFY(!f.session.handleURL(QUrl(QStringLiteral("app.quillet.macos://x?handoff=H&state=") + f.state())));
        QCoreApplication::processEvents();
        QCOMPARE(f.failures.size() + f.handoffs.size(), 0);
    }

    void browserThatDoesNotOpen()
    {
        Fixture f;
        f.browserWorks = false;
        const quint64 session = f.session.start();
        QVERIFY(!f.session.isPending());
        // The session is over as soon as start() returns, but the failure may be announced later,
        // so it is waited for. Its number must equal the one returned, which lets a caller tell
        // whose failure it is.
        QTRY_COMPARE(f.failures.size(), 1);
        QCOMPARE(f.failures.first().first().toULongLong(), session);
        QCOMPARE(f.failures.first().at(1).toString(), QStringLiteral("Couldn't complete Apple sign-in."));
    }
};

QTEST_GUILESS_MAIN(TestAppleSignIn)
#include "tst_applesignin.moc"
