// Uploads one large file to the fake service over loopback twice each way,
// with the service client, with curl, and with Qt's own network stack (a
// QNetworkAccessManager sending the same prepared body from a QFile on a thread
// of its own, the alternative to the client's libcurl path), and reports each
// one's peak memory growth and its time relative to curl.
//
//   bench_upload FILE
//
// Prints the Qt stack's figures on the line before the last,
//   upload-qt: rss_growth_mib=M wall_ratio_vs_curl=R
// and as its last line the client's: upload: rss_growth_mib=M wall_ratio_vs_curl=R

#include "service/APIClient.h"
#include "FakeService.h"
#include "service/MultipartBody.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <QCoroTask>

#include <cstdio>

using namespace quillet;
using namespace quillet::test;

namespace {

qint64 statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakRss()
{
    // Writing 5 to clear_refs resets VmHWM to the current RSS.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

const QJsonObject kRecording {{"id", "bench"}, {"title", "Bench"}, {"use_case_type", "general"},
    {"source_type", "upload"}, {"duration_seconds", 1.0}, {"status", "uploaded"}, {"transcript_status", "pending"},
    {"summary_status", "pending"}, {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_upload FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qint64 size = QFileInfo(path).size();

    // The fake runs on its own thread, like a separate server, and keeps only
    // the first bytes of each body so its memory does not count against ours.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    FakeService *fake = nullptr;
    qint64 lastBodySize = 0;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            fake = new FakeService;
            fake->setBodyLimit(64 * 1024);
            fake->setRecording(false);
            fake->route("POST", QStringLiteral("/recordings/:id/upload"), [&lastBodySize](const Request &r) {
                lastBodySize = r.bodySize;
                return Reply::json(200, kRecording);
            });
            fake->start();
        },
        Qt::BlockingQueuedConnection);
    const QUrl base = fake->baseUrl();

    auto runCurl = [&]() -> double {
        QElapsedTimer timer;
        timer.start();
        const int rc = QProcess::execute(QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-F"),
                QStringLiteral("file=@") + path, QStringLiteral("-F"), QStringLiteral("duration_seconds=1.0"),
                base.toString() + QStringLiteral("/recordings/bench/upload")});
        if (rc != 0)
            qFatal("curl failed");
        return timer.nsecsElapsed() / 1e9;
    };

    QNetworkAccessManager nam;
    APIClient client(base, QStringLiteral("bench-token"), &nam);
    qint64 growthKib = 0;
    auto runClient = [&]() -> double {
        resetPeakRss();
        const qint64 before = statusKib("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        auto task = [&]() -> QCoro::Task<void> {
            try {
                co_await client.uploadRecordingAudio(QStringLiteral("bench"), path, 1.0);
                ok = true;
            } catch (const APIError &e) {
                std::fprintf(stderr, "upload failed: %s\n", qPrintable(e.code()));
            }
        };
        QCoro::waitFor(task());
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok || lastBodySize < size)
            qFatal("the upload did not arrive whole");
        growthKib = qMax(growthKib, statusKib("VmHWM:") - before);
        return seconds;
    };

    // Qt's stack does the same work as the client: the multipart body is
    // written beside the source first, then sent from a QFile by an access
    // manager that lives on its own thread.
    QThread qtThread;
    qtThread.start();
    QObject qtContext;
    qtContext.moveToThread(&qtThread);
    qint64 qtGrowthKib = 0;
    auto runQt = [&]() -> double {
        resetPeakRss();
        const qint64 before = statusKib("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        QMetaObject::invokeMethod(
            &qtContext,
            [&] {
                const QByteArray boundary = MultipartBody::makeBoundary();
                const QString bodyPath = QDir::tempPath() + QStringLiteral("/upload-qt-")
                    + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".multipart");
                // Qt's stack sends one device, so the body is joined into one file first.
                {
                    QFile out(bodyPath);
                    QFile audio(path);
                    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !audio.open(QIODevice::ReadOnly))
                        qFatal("cannot write the body file");
                    bool ok = out.write(MultipartBody::head(
                                  boundary, QFileInfo(path).fileName(), QStringLiteral("audio/mp4")))
                        >= 0;
                    while (ok && !audio.atEnd()) {
                        const QByteArray piece = audio.read(1024 * 1024);
                        ok = !piece.isEmpty() && out.write(piece) == piece.size();
                    }
                    ok = ok && out.write(MultipartBody::tail(boundary, QStringLiteral("1.0"))) >= 0;
                    if (!ok)
                        qFatal("cannot write the body file");
                }
                {
                    QFile body(bodyPath);
                    if (!body.open(QIODevice::ReadOnly))
                        qFatal("cannot read the body file");
                    QNetworkAccessManager qtNam;
                    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/recordings/bench/upload")));
                    request.setRawHeader("Accept", "application/json");
                    request.setRawHeader("Authorization", "Bearer bench-token");
                    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
                    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
                    QNetworkReply *reply = qtNam.post(request, &body);
                    QEventLoop loop;
                    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                    loop.exec();
                    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    delete reply;
                }
                QFile::remove(bodyPath);
            },
            Qt::BlockingQueuedConnection);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (status != 200 || lastBodySize < size)
            qFatal("the Qt upload did not arrive whole");
        qtGrowthKib = qMax(qtGrowthKib, statusKib("VmHWM:") - before);
        return seconds;
    };

    double curlBest = 1e9;
    double clientBest = 1e9;
    double qtBest = 1e9;
    for (int round = 0; round < 2; ++round) {
        curlBest = qMin(curlBest, runCurl());
        clientBest = qMin(clientBest, runClient());
        qtBest = qMin(qtBest, runQt());
    }
    qtThread.quit();
    qtThread.wait();
    std::printf("curl: %.3f s, client: %.3f s, qt: %.3f s for %lld bytes\n", curlBest, clientBest, qtBest,
        static_cast<long long>(size));
    std::printf("upload-qt: rss_growth_mib=%.1f wall_ratio_vs_curl=%.2f\n", qtGrowthKib / 1024.0, qtBest / curlBest);
    std::printf("upload: rss_growth_mib=%.1f wall_ratio_vs_curl=%.2f\n", growthKib / 1024.0, clientBest / curlBest);
    std::fflush(stdout);

    QMetaObject::invokeMethod(
        &serverContext, [&] { delete fake; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
