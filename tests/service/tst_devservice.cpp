// The demo service answers the client the way the app uses it: sign-in, the
// seeded library with its content, and the create → upload → process road.
#include "ServiceTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace quillet;
using namespace quillet::test;

class TestDevService : public QObject
{
    Q_OBJECT

    QProcess m_service;
    QUrl m_base;
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    void initTestCase()
    {
        m_service.start(QStringLiteral(QUILLET_BINARY_DIR "/tools/devservice/quillet-devservice"),
            {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(m_service.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 3 && m_service.waitForReadyRead(5000))
            out += m_service.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.value(0).startsWith("listening on http://127.0.0.1:"), out.constData());
        QVERIFY(lines.value(0).endsWith("/api"));
        QCOMPARE(lines.value(1), QByteArray("demo e-mail: demo@quillet.app"));
        QVERIFY(lines.value(2).startsWith("demo password: "));
        m_base = QUrl(QString::fromLatin1(lines.value(0).mid(int(qstrlen("listening on ")))));
    }

    void cleanupTestCase()
    {
        m_service.kill();
        m_service.waitForFinished();
    }

    void signInAndBrowse()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        QCOMPARE(run(client.fetchCurrentUser()).code(), QStringLiteral("AUTH_REQUIRED"));
        QCOMPARE(run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("wrong"))).code(),
            QStringLiteral("AUTH_REQUIRED"));
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        QVERIFY2(login.value && login.value->token, qPrintable(login.code()));
        client.setToken(login.value->token->accessToken);

        QCOMPARE(run(client.fetchCurrentUser()).value.value_or(User {}).email, QStringLiteral("demo@quillet.app"));
        QCOMPARE(run(client.listOrgs()).value.value_or(QList<OrgSummary> {}).size(), 2);
        const auto library = run(client.listRecordings(std::nullopt, std::nullopt, 100, 0));
        QVERIFY2(library.value, qPrintable(library.code()));
        QCOMPARE(library.value->items.size(), 12);
        QVERIFY(run(client.listRecordings(QStringLiteral("ship"), QStringLiteral("meeting"), 100, 0)).value);
        const QString first = library.value->items.first().id;
        QVERIFY(run(client.getTranscript(first)).value);
        QVERIFY(run(client.getSummary(first)).value);
        QVERIFY(run(client.listComments(first)).value);
        QVERIFY(run(client.listFolders()).value);
        QVERIFY(run(client.getAudioURL(first)).value);
        QVERIFY(run(client.askRecording(first, QStringLiteral("What did we decide?"))).value);
        QVERIFY(run(client.listAskThreads()).value);
        // The demo conversation holds a question and its cited answer.
        const auto thread = run(client.getAskThread(QStringLiteral("thread-1")));
        QVERIFY(thread.value);
        QCOMPARE(thread.value->messages.size(), 2);
        QCOMPARE(thread.value->messages.at(1).citations.value(0).recordingId, first);
        QVERIFY(run(client.listDmThreads()).value);
        QVERIFY(run(client.listTemplates()).value);
        QVERIFY(run(client.getOrgAnalytics(QStringLiteral("org-acme"))).value);
        QVERIFY(run(client.getPrivacySettings()).value);
        QVERIFY(run(client.listVocabulary()).value);
        QVERIFY(run(client.listUpcomingMeetings()).value);
    }

    void recordUploadAndProcess()
    {
        APIClient client(m_base, std::nullopt, &m_nam);
        const auto login = run(client.logIn(QStringLiteral("demo@quillet.app"), QStringLiteral("demo-password")));
        QVERIFY(login.value && login.value->token);
        client.setToken(login.value->token->accessToken);

        CreateRecordingBody body;
        body.useCaseType = QStringLiteral("meeting");
        body.sourceType = QStringLiteral("menu_bar");
        const auto created = run(client.createRecording(body));
        QVERIFY2(created.value, qPrintable(created.code()));
        QTemporaryDir dir;
        QFile audio(dir.filePath(QStringLiteral("take.m4a")));
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write("audio") == 5);
        audio.close();
        const auto uploaded = run(client.uploadRecordingAudio(created.value->id, audio.fileName(), 42.5));
        QVERIFY2(uploaded.value, qPrintable(uploaded.code()));
        QCOMPARE(uploaded.value->durationSeconds, 42.5);
        QVERIFY(run(client.processRecording(created.value->id)).value);
        const auto status = run(client.getProcessingStatus(created.value->id));
        QVERIFY(status.value);
        QCOMPARE(status.value->status, QStringLiteral("queued"));
        QVERIFY(run(client.deleteRecording(created.value->id)).ok);
        QCOMPARE(run(client.getRecording(created.value->id)).code(), QStringLiteral("NOT_FOUND"));
    }
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
