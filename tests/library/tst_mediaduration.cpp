/*
 * Checks that readMediaDuration delivers a file's length in seconds through a QFuture, and 0.0
 * when the file is garbage, empty or missing. One test has ffmpeg synthesize a tone to measure,
 * and the other writes each data row's bytes to a temporary path. Both wait for the future before
 * reading its result.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "library/MediaDuration.h"

using namespace quillet;

class TestMediaDuration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsLengthOfEncodedFile();
    void unreadableFilesGiveZero_data();
    void unreadableFilesGiveZero();
};

void TestMediaDuration::readsLengthOfEncodedFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Interview 3.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2.5"), QStringLiteral("-c:a"),
            QStringLiteral("aac"), path});
    QVERIFY(ffmpeg.waitForFinished(30000));
    QCOMPARE(ffmpeg.exitCode(), 0);

    QFuture<double> future = readMediaDuration(path);
    future.waitForFinished();
    // AAC is coded in whole frames, so the length need not be exactly 2.5; anything between 2.4
    // and 2.6 passes.
    QVERIFY2(std::abs(future.result() - 2.5) < 0.1, qPrintable(QString::number(future.result())));
}

void TestMediaDuration::unreadableFilesGiveZero_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
    QTest::newRow("garbage") << QByteArray("this is not audio at all, just some words");
    QTest::newRow("empty file") << QByteArray("\0", 0);
    QTest::newRow("missing") << QByteArray();
}

void TestMediaDuration::unreadableFilesGiveZero()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.m4a"));
    // Only a null array skips the write: the zero-length row is non-null and still creates a file.
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFuture<double> future = readMediaDuration(path);
    future.waitForFinished();
    QCOMPARE(future.result(), 0.0);
}

QTEST_GUILESS_MAIN(TestMediaDuration)
#include "tst_mediaduration.moc"
