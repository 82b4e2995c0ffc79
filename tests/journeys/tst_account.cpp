// Journeys through signing in and out.
#include "Journey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

/// What the desktop shell's search finds in the running app for `terms`.
QStringList desktopSearch(const QStringList &terms)
{
    // A connection separate from the app's, so the query crosses the bus as the shell's would.
    // Later calls get the same connection back by its name. The app runs in this very process,
    // hence the address taken from sessionBus().
    const QDBusConnection shell = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"journey-shell"_s);
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
        u"/com/quillet/macos/SearchProvider"_s, u"org.gnome.Shell.SearchProvider2"_s, u"GetInitialResultSet"_s);
    call.setArguments({terms});
    // The app answers on this same thread, so the wait must keep the event loop running; a plain
    // blocking call would time out.
    const QDBusMessage answer = shell.call(call, QDBus::BlockWithGui);
    return answer.arguments().value(0).toStringList();
}

} // namespace

class AccountJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signingOutEmptiesTheDesktopSearch();
    void deletingTheAccountOutlivesSettings();
};

void AccountJourneys::signingOutEmptiesTheDesktopSearch()
{
    Journey j;
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    // Proves that the search finds the recording while signed in; otherwise the empty results
    // below would show nothing.
    QVERIFY(Journey::waitFor([] { return desktopSearch({u"weekly"_s}) == QStringList {u"recording/rec-01"_s}; }));

    j.goTo(u"Settings"_s);
    j.clickNamed(u"signOutButton"_s);
    QVERIFY(j.waitForText(u"I already have an account"_s, 10000));
    QVERIFY(Journey::waitFor([] { return desktopSearch({u"weekly"_s}).isEmpty(); }));
    // Checked once without waiting, since the wait above has already seen the results disappear.
    QVERIFY(desktopSearch({u"recording"_s}).isEmpty());
}

// The account is deleted and the user leaves Settings before the service
// answers: the answer signs out all the same.
void AccountJourneys::deletingTheAccountOutlivesSettings()
{
    Journey j;
    QObject holder;
    // Deleting the gate lets the held answer go. The holder, declared after the journey, deletes
    // it first if a failed check returns early.
    auto *gate = new QObject(&holder);
    j.fake.answerOnce("DELETE", u"/account"_s, Reply::empty(204).heldUntil(gate));
    j.launch();
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    j.goTo(u"Settings"_s);
    j.clickNamed(u"deleteAccountButton"_s);
    j.clickText(u"Delete everything"_s);
    // Leaving Settings before the request has arrived would not test an answer still pending.
    QVERIFY(Journey::waitFor([&] { return !j.received("DELETE", u"/account"_s).isEmpty(); }));

    j.goTo(u"Library"_s);
    // The library still shows, so the sign-out seen below comes from the released answer.
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    delete gate;
    QVERIFY2(j.waitForText(u"I already have an account"_s, 10000), "the deleted account is still signed in");
}

QUILLET_JOURNEY_MAIN(AccountJourneys)
#include "tst_account.moc"
