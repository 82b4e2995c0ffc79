/*
 * Tests the two account sheets' models, one for the email address and one for the password,
 * against a fake service. Data-driven slots check first when a form may be submitted, then what is
 * sent and shown on success and on failure. A successful submit emits done, keeps the success line
 * up for a pause, and then emits dismissRequested; a failure emits neither and leaves the error on
 * the model. The last test signs in first, because it checks what a 401 does to the session as
 * well as to the sheet.
 */
#include "AccountFixture.h"
#include "account/ChangeEmailModel.h"
#include "account/ChangePasswordModel.h"
#include "service/APIError.h"

#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// Joins a model to the fake service and spies on both of its signals. The spies are declared after
// the model because they connect to it on construction, and so they are also destroyed before it.
template <typename Model> struct SheetFixture : AccountFixture
{
    Model model;
    QSignalSpy done {&model, &AccountSheetModel::done};
    QSignalSpy dismissed {&model, &AccountSheetModel::dismissRequested};

    SheetFixture()
    {
        model.setAppState(app());
        // 30 ms in place of the default pause keeps the tests quick, yet leaves a gap between done
        // and dismissRequested that they can observe.
        model.setSuccessPause(30);
    }
};

} // namespace

class TestAccountSheets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pausesBeforeClosing()
    {
        // Read from fresh models, since SheetFixture overrides the pause.
        QCOMPARE(ChangeEmailModel().successPause(), 1200);
        QCOMPARE(ChangePasswordModel().successPause(), 900);
    }

    void emailCanSubmit_data()
    {
        QTest::addColumn<bool>("requirePassword");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("any non-blank text") << false << "x"
                                            << "" << true;
        // A space, a tab, a no-break space and an em space: blanks beyond ASCII count as well.
        QTest::newRow("blanks only") << false << " \t\u00a0\u2003"
                                     << "" << false;
        // Pins a narrower rule than QString::trimmed(), which would strip the line break too and
        // leave this address empty.
        QTest::newRow("a line break is not blank") << false << "\n"
                                                   << "" << true;
        QTest::newRow("password missing") << true << "new@example.com"
                                          << "" << false;
        // The password is not trimmed before it is tested for emptiness, unlike the address.
        QTest::newRow("a space is a password") << true << "new@example.com"
                                               << " " << true;
    }
    void emailCanSubmit()
    {
        QFETCH(bool, requirePassword);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        ChangeEmailModel model;
        model.setRequirePassword(requirePassword);
        model.setNewEmail(email);
        model.setPassword(password);
        QCOMPARE(model.canSubmit(), enabled);
    }

    // The address goes without its blanks, the password as typed (or not at
    // all); the success line echoes the service's address, then the sheet closes.
    void emailChange_data()
    {
        QTest::addColumn<bool>("requirePassword");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("with password") << true << QJsonObject {{"email", "new@example.com"}, {"password", " pw "}};
        QTest::newRow("without password") << false << QJsonObject {{"email", "new@example.com"}};
    }
    void emailChange()
    {
        QFETCH(bool, requirePassword);
        QFETCH(QJsonObject, body);
        SheetFixture<ChangeEmailModel> f;
        // The reply spells the address with capitals that the request lacks, so the success line
        // can match only if it is taken from the reply.
        f.fake.answer("POST", QStringLiteral("/account/change-email"),
            Reply::json(200, QJsonObject {{"ok", true}, {"pending_email", "New@Example.com"}}));
        f.model.setRequirePassword(requirePassword);
        f.model.setNewEmail(QStringLiteral("  new@example.com\t"));
        // Set in both rows. In the row without a password, the expected body therefore proves that
        // requirePassword decides what is sent, not whether the field is empty.
        f.model.setPassword(QStringLiteral(" pw "));
        // What the sheet shows when the change is done, before it closes.
        QString messageWhenDone;
        // Starts at -1 so that the 0 expected below also proves that the handler ran.
        qsizetype dismissedWhenDone = -1;
        bool submittingWhenDone = false;
        // The values are taken inside the signal, because by the time QTRY_COMPARE returns the
        // short pause may be over and the sheet already dismissed.
        connect(&f.model, &AccountSheetModel::done, this, [&] {
            messageWhenDone = f.model.successMessage();
            dismissedWhenDone = f.dismissed.size();
            submittingWhenDone = f.model.submitting();
        });
        f.model.submit();
        // Checked with no event loop turn in between: submit() must set the flag before it
        // returns, or a quick second press would get through.
        QVERIFY(f.model.submitting());
        QVERIFY(!f.model.canSubmit());
        f.model.submit(); // ignored while one runs
        QTRY_COMPARE(f.done.size(), 1);
        QCOMPARE(messageWhenDone, QStringLiteral("Confirmation sent to New@Example.com."));
        QCOMPARE(dismissedWhenDone, 0); // the success line shows first
        // The model stays busy during the pause, so the form can't be sent again while the success
        // line shows.
        QVERIFY(submittingWhenDone);
        QTRY_COMPARE(f.dismissed.size(), 1);
        QVERIFY(!f.model.submitting());
        QCOMPARE(f.done.size(), 1);

        const QList<Request> sent = requestsTo(f.fake, "POST", "/account/change-email");
        // One request for two calls of submit() confirms that the second was dropped, not queued.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().toObject(), body);
    }

    // Failures keep the sheet open with the fields, and never count as sent.
    void emailChangeFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        // A 200 alone is not success: with "ok" false the model must show its own message, even
        // though the reply names a pending address.
        QTest::newRow("not made (ok false)")
            << Reply::json(200, QJsonObject {{"ok", false}, {"pending_email", "new@example.com"}})
            << "Couldn't change your email.";
        QTest::newRow("service message") << Reply::error(400, QStringLiteral("That address is taken."))
                                         << "That address is taken.";
        QTest::newRow("unreachable") << Reply::drop()
                                     << "Couldn't reach the server. Check your connection and try again.";
    }
    void emailChangeFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        SheetFixture<ChangeEmailModel> f;
        f.fake.answer("POST", QStringLiteral("/account/change-email"), reply);
        f.model.setRequirePassword(false);
        f.model.setNewEmail(QStringLiteral("new@example.com"));
        f.model.submit();
        // done never comes on a failure, so the end of the request is seen from the submitting
        // flag.
        QTRY_VERIFY(!f.model.submitting());
        QCOMPARE(f.model.errorMessage(), message);
        QCOMPARE(f.model.successMessage(), QString());
        QCOMPARE(f.done.size(), 0);
        // Twice the 30 ms pause, so a dismissal started by mistake would have fired before the
        // next check.
        QTest::qWait(60);
        QCOMPARE(f.dismissed.size(), 0);
        QCOMPARE(f.model.newEmail(), QStringLiteral("new@example.com"));
        // The kept address and the cleared busy flag together allow another try without retyping.
        QVERIFY(f.model.canSubmit());
    }

    void passwordCanSubmit_data()
    {
        QTest::addColumn<bool>("requireCurrent");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("7 characters") << false << ""
                                      << "1234567" << false;
        QTest::newRow("8 characters") << false << ""
                                      << "12345678" << true;
        // The limit counts characters, not UTF-16 code units. This emoji takes two units, so eight
        // of them make 16 units and pass, while seven make 14 units and are refused although 14 is
        // more than 8.
        QTest::newRow("8 emoji") << false << "" << QStringLiteral("🔒").repeated(8) << true;
        QTest::newRow("7 emoji (14 code units)") << false << "" << QStringLiteral("🔒").repeated(7) << false;
        QTest::newRow("current missing") << true << ""
                                         << "12345678" << false;
        QTest::newRow("current given") << true << "old"
                                       << "12345678" << true;
    }
    void passwordCanSubmit()
    {
        QFETCH(bool, requireCurrent);
        QFETCH(QString, current);
        QFETCH(QString, newPassword);
        QFETCH(bool, enabled);
        ChangePasswordModel model;
        model.setRequireCurrent(requireCurrent);
        model.setCurrentPassword(current);
        model.setNewPassword(newPassword);
        QCOMPARE(model.canSubmit(), enabled);
    }

    void passwordChange_data()
    {
        QTest::addColumn<bool>("requireCurrent");
        QTest::addColumn<QJsonObject>("body");
        // The blanks around the current password must reach the service unchanged, just like those
        // in the email sheet's password.
        QTest::newRow("change") << true << QJsonObject {{"current_password", " old "}, {"new_password", "new pass"}};
        QTest::newRow("set a first one") << false << QJsonObject {{"new_password", "new pass"}};
    }
    void passwordChange()
    {
        QFETCH(bool, requireCurrent);
        QFETCH(QJsonObject, body);
        SheetFixture<ChangePasswordModel> f;
        f.fake.answer("POST", QStringLiteral("/account/change-password"), Reply::json(200, userJson()));
        f.model.setRequireCurrent(requireCurrent);
        // Given in both rows; when no current password is required, the key must be missing from
        // the body even though the field is filled.
        f.model.setCurrentPassword(QStringLiteral(" old "));
        f.model.setNewPassword(QStringLiteral("new pass"));
        QString messageWhenDone;
        // Read at the moment of done, before the sheet asks to be dismissed.
        connect(&f.model, &AccountSheetModel::done, this, [&] { messageWhenDone = f.model.successMessage(); });
        f.model.submit();
        QTRY_COMPARE(f.done.size(), 1);
        QCOMPARE(messageWhenDone, QStringLiteral("Password updated."));
        QTRY_COMPARE(f.dismissed.size(), 1);
        const QList<Request> sent = requestsTo(f.fake, "POST", "/account/change-password");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().toObject(), body);
    }

    void passwordChangeFailure()
    {
        SheetFixture<ChangePasswordModel> f;
        // A 400 leads straight to the service's own text; the 401 cases, which need a look at the
        // session, are tested below.
        f.fake.answer("POST", QStringLiteral("/account/change-password"),
            Reply::error(400, QStringLiteral("Current password is incorrect.")));
        f.model.setCurrentPassword(QStringLiteral("wrong"));
        f.model.setNewPassword(QStringLiteral("12345678"));
        f.model.submit();
        QTRY_VERIFY(!f.model.submitting());
        QCOMPARE(f.model.errorMessage(), QStringLiteral("Current password is incorrect."));
        QCOMPARE(f.done.size(), 0);
        QCOMPARE(f.dismissed.size(), 0);
    }

    // Both sheets check the current password with the service, which refuses
    // a wrong one with 401 just as it refuses a session it no longer knows.
    // Only a refusal of the session itself (the service then refuses it on
    // every request) ends the session; a wrong password is the sheet's own
    // error and the user stays signed in with the token kept. When the check
    // of the session fails for another reason, that failure is what the
    // sheet tells, and the session stays.
    void refusedCurrentPassword_data()
    {
        QTest::addColumn<bool>("emailSheet");
        QTest::addColumn<Reply>("refusal");
        QTest::addColumn<QVariant>("check"); // the answer to /auth/me; none: the session holds
        QTest::addColumn<bool>("sessionRefused");
        QTest::addColumn<QString>("message");
        const Reply wrongPassword = Reply::error(401, QStringLiteral("Current password is incorrect."));
        const Reply sessionGone = Reply::error(401, QStringLiteral("Not authenticated"));
        const Reply bare = Reply::empty(401);
        // An invalid QVariant means that the test leaves the fixture's answer for /auth/me in
        // place.
        const QVariant holds;
        const QVariant gone = QVariant::fromValue(sessionGone);
        const QVariant down = QVariant::fromValue(Reply::error(503, QStringLiteral("Down for maintenance")));
        const QVariant dropped = QVariant::fromValue(Reply::drop());
        // Both sheets run the same six cases, giving 12 rows, so neither can drift from the shared
        // handling of a 401.
        for (const bool email : {false, true}) {
            const char *sheet = email ? "email: " : "password: ";
            QTest::addRow("%swrong password", sheet)
                << email << wrongPassword << holds << false << QStringLiteral("Current password is incorrect.");
            // The session holds, so a bare refusal is of the password.
            QTest::addRow("%swrong password, no message", sheet)
                << email << bare << holds << false << QStringLiteral("The current password is incorrect.");
            QTest::addRow("%swrong password, blank message", sheet)
                << email << Reply::error(401, QStringLiteral(" ")) << holds << false
                << QStringLiteral("The current password is incorrect.");
            // Both the submit and the check get a 401, which is the one combination that signs the
            // user out.
            QTest::addRow("%ssession refused", sheet)
                << email << sessionGone << gone << true << QStringLiteral("Not authenticated");
            // The refusal has no text of its own, so the expected message can only come from the
            // 503 that answered the check.
            QTest::addRow("%scheck refused by a failing service", sheet)
                << email << bare << down << false << QStringLiteral("Down for maintenance");
            // No reply to the check says nothing about the session, so it is kept and the sheet
            // shows the general network error.
            QTest::addRow("%scheck never answered", sheet)
                << email << bare << dropped << false << APIError::network().message();
        }
    }
    void refusedCurrentPassword()
    {
        QFETCH(bool, emailSheet);
        QFETCH(Reply, refusal);
        QFETCH(QVariant, check);
        QFETCH(bool, sessionRefused);
        QFETCH(QString, message);
        AccountFixture f;
        // A real session with a stored token is needed here, as the test asks whether both survive
        // the refusal.
        f.signInThroughRestore();
        f.fake.clearRequests();
        const QString path
            = emailSheet ? QStringLiteral("/account/change-email") : QStringLiteral("/account/change-password");
        f.fake.answer("POST", path, refusal);
        // Set after the sign-in, so that a refusing or failing answer here can't affect the
        // sign-in itself.
        if (check.isValid())
            f.fake.answer("GET", QStringLiteral("/auth/me"), check.value<Reply>());

        // Only filling in the fields differs between the sheets; the rest of the test goes through
        // the base class.
        std::unique_ptr<AccountSheetModel> model;
        if (emailSheet) {
            auto sheet = std::make_unique<ChangeEmailModel>();
            sheet->setRequirePassword(true);
            sheet->setNewEmail(QStringLiteral("new@example.com"));
            sheet->setPassword(QStringLiteral("wrong"));
            model = std::move(sheet);
        } else {
            auto sheet = std::make_unique<ChangePasswordModel>();
            sheet->setRequireCurrent(true);
            sheet->setCurrentPassword(QStringLiteral("wrong"));
            sheet->setNewPassword(QStringLiteral("12345678"));
            model = std::move(sheet);
        }
        model->setAppState(f.app());
        QSignalSpy done(model.get(), &AccountSheetModel::done);
        model->submit();
        QTRY_VERIFY(!model->submitting());
        QCOMPARE(model->errorMessage(), message);
        QCOMPARE(done.size(), 0);
        // The change must not be sent again after the session has been checked.
        QCOMPARE(requestsTo(f.fake, "POST", path.toUtf8()).size(), 1);

        if (sessionRefused) {
            // Signing out may finish after the sheet has stopped submitting, so this is waited
            // for. The stored token must be gone as well, or the next start would restore a
            // refused session.
            QTRY_VERIFY(!f.signedIn());
            QCOMPARE(f.tokens.token(), std::nullopt);
            return;
        }
        // Whatever the session does next, it does it within a few turns.
        QTest::qWait(100);
        // Three views of the same session must agree: the application state, the token store and
        // the token held by the API client.
        QVERIFY(f.signedIn());
        QCOMPARE(f.tokens.token(), std::optional<QString>(QStringLiteral("stored")));
        QVERIFY(f.app()->api().hasToken());
        // The sheet can be sent again with the right password.
        QVERIFY(model->canSubmit());
    }
};

QTEST_GUILESS_MAIN(TestAccountSheets)
#include "tst_accountsheets.moc"
