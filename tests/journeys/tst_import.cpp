// Journeys through importing a file into the library with the app's own file
// chooser: the test session has no desktop file chooser on its bus.
#include "Journey.h"
#include "TestTime.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

using namespace quillet::test;
using namespace Qt::StringLiterals;

namespace {

// The dashboard's link; the library's button says what it does on hover and
// to a screen reader; the dialog it opens offers audio files.
const QString linkWording = u"Import audio or video"_s;
const QString buttonHint = u"Import an existing audio file"_s;
const QString buttonName = u"Import audio file"_s;

// One second of silence as a WAV file.
QByteArray silentWav()
{
    const quint32 rate = 8000;
    const quint32 dataSize = rate * 2;
    QByteArray wav;
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    wav.append("RIFF");
    u32(36 + dataSize);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataSize);
    wav.append(QByteArray(int(dataSize), '\0'));
    return wav;
}

// Makes the desktop's downloads folder (where the import dialog opens) a
// folder of the journey's own holding `files`; returns its path. Call it
// between making the journey and launching it.
QString downloadsWith(const QStringList &files)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString downloads = QDir(config).absoluteFilePath(u"../Downloads"_s);
    QDir().mkpath(downloads);
    QFile dirs(config + u"/user-dirs.dirs"_s);
    if (!dirs.open(QIODevice::WriteOnly))
        return {};
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(QDir::cleanPath(downloads)) + "\"\n");
    dirs.close();
    for (const QString &name : files) {
        QFile file(downloads + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(silentWav()) < 0)
            return {};
    }
    return QDir::cleanPath(downloads);
}

// The titles of the recordings the service was asked to create.
QStringList createdTitles(const Journey &j)
{
    QStringList titles;
    for (const Request &r : j.received("POST", u"/recordings"_s))
        titles.append(r.json().toObject().value(u"title"_s).toString());
    return titles;
}

// Whether a file's audio went to the service.
bool uploaded(const Journey &j)
{
    for (const Request &r : j.fake.requests()) {
        if (r.method == "POST" && r.apiPath().endsWith("/upload"))
            return true;
    }
    return false;
}

} // namespace

class ImportJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneWordingAndTheTypesTheImportTakes();
    void openImportsTheHighlightedFile_data();
    void openImportsTheHighlightedFile();
    void listLoadsAfterAnImport();
};

// The dashboard's link, the library's button and the dialog each say what
// they do; the dialog offers the audio files an import takes, the app's own
// recordings among them, whatever their names' case, and names its filter whole.
void ImportJourneys::oneWordingAndTheTypesTheImportTakes()
{
    Journey j;
    QVERIFY(!downloadsWith(
        {u"Interview 3.m4a"_s, u"REC001.MP3"_s, u"voice note.opus"_s, u"minutes.txt"_s, u"screen capture.mp4"_s})
                 .isEmpty());
    j.launch();
    QVERIFY(j.waitForText(linkWording, 10000));

    QQuickItem *button = j.named(u"importButton"_s);
    QVERIFY(button);
    QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(button);
    QVERIFY(reading);
    QCOMPARE(reading->text(QAccessible::Name), buttonName);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(j.window(), centre - QPoint(2, 2));
    QTest::mouseMove(j.window(), centre);
    QVERIFY2(j.waitForText(buttonHint, 5000), "the import button's tooltip says something else");

    j.click(button);
    QVERIFY(j.waitForText(u"Interview 3.m4a"_s, 10000));
    QQuickItem *title = j.named(u"dialogTitle"_s);
    QVERIFY2(title, "the dialog is not the app's own");
    QCOMPARE(title->property("text").toString(), buttonName);
    for (const QString &name : {u"REC001.MP3"_s, u"voice note.opus"_s})
        QVERIFY2(j.waitForText(name, 5000), qPrintable(name + u" is not offered"_s));
    // Audio only: neither text nor a video container.
    for (const QString &name : {u"minutes.txt"_s, u"screen capture.mp4"_s})
        QVERIFY2(!j.textItem(name), qPrintable(name + u" is offered"_s));
    QQuickItem *filter = j.named(u"chooserFilter"_s);
    QVERIFY(filter);
    QVERIFY2(filter->property("text").toString().startsWith(u"Audio files"_s),
        qPrintable(filter->property("text").toString()));
    QVERIFY2(!filter->property("truncated").toBool(), "the filter text is cut");
    QVERIFY(Journey::onScreen(filter));
    j.key(Qt::Key_Escape);
}

void ImportJourneys::openImportsTheHighlightedFile_data()
{
    QTest::addColumn<bool>("clickRowFirst");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Return on the file highlighted at the start") << false << true;
    QTest::newRow("Open on the file highlighted at the start") << false << false;
    QTest::newRow("Open after one click on the file") << true << false;
}

// With "Interview 3.m4a" in the downloads folder: launches, presses Import
// once the header has settled, and waits for the file's row in the dialog to rest.
void openTheImportDialogAtInterview(Journey &j)
{
    QVERIFY(!downloadsWith({u"Interview 3.m4a"_s}).isEmpty());
    j.launch();
    // The header settles once the library is in: a click before lands elsewhere.
    QVERIFY(j.waitForText(u"Weekly product sync"_s, 10000));
    QVERIFY(j.waitFor([&] { return j.named(u"importButton"_s) != nullptr; }, 10000));
    QVERIFY(Journey::comesToRest(j.named(u"importButton"_s)));
    j.clickNamed(u"importButton"_s);
    QVERIFY(j.waitForText(u"Interview 3.m4a"_s, 10000));
    QVERIFY(Journey::comesToRest(j.textItem(u"Interview 3.m4a"_s)));
}

// One press of "Open" (or Return) imports the highlighted file at once.
void ImportJourneys::openImportsTheHighlightedFile()
{
    QFETCH(bool, clickRowFirst);
    QFETCH(bool, byKey);
    Journey j;
    openTheImportDialogAtInterview(j);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *file = j.textItem(u"Interview 3.m4a"_s);
    if (clickRowFirst)
        j.click(file);
    if (byKey)
        j.key(Qt::Key_Return);
    else
        j.clickText(u"Open"_s);

    QVERIFY2(j.waitFor([&] { return createdTitles(j).contains(u"Interview 3"_s); }, 10000),
        "the chosen file was not imported");
    QVERIFY(j.waitFor([&] { return uploaded(j); }, 10000));
    QVERIFY(j.waitForNoText(u"Interview 3.m4a"_s, 5000));
    QCOMPARE(createdTitles(j).count(u"Interview 3"_s), 1);
}

// A finished import loads the library's list twice: through the shared
// refresh token, and by itself. Opening the new recording afterwards asks for
// it after every load the import started.
void ImportJourneys::listLoadsAfterAnImport()
{
    Journey j;
    openTheImportDialogAtInterview(j);
    if (QTest::currentTestFailed())
        return;
    j.key(Qt::Key_Return);
    QVERIFY(j.waitForNoText(u"Interview 3.m4a"_s, 5000));

    QVERIFY2(j.waitFor([&] { return createdTitles(j).contains(u"Interview 3"_s); }, 10000),
        "the chosen file was not imported");
    QVERIFY(j.waitForText(u"Interview 3"_s, 10000));
    QVERIFY(Journey::comesToRest(j.textItem(u"Interview 3"_s)));
    QVERIFY(j.waitFor([&] { return !j.named(u"importingIndicator"_s); }, 10000));
    const QString id = j.recordingId(u"Interview 3"_s);
    QVERIFY(!id.isEmpty());
    j.openRecording(u"Interview 3"_s);
    const QByteArray recording = "/recordings/" + id.toUtf8();
    QVERIFY2(j.waitFor([&] { return !j.received("GET", QString::fromUtf8(recording)).isEmpty(); }, 10000),
        "the new recording never opened");

    const QList<Request> &all = j.fake.requests();
    qsizetype processed = -1;
    qsizetype loads = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Request &r = all.at(i);
        if (r.method == "POST" && r.apiPath() == recording + "/process")
            processed = i;
        else if (r.method == "GET" && r.apiPath() == recording)
            break;
        else if (processed >= 0 && r.method == "GET" && r.apiPath() == "/recordings")
            ++loads;
    }
    QVERIFY(processed >= 0);
    QCOMPARE(loads, 2);
}

QUILLET_JOURNEY_MAIN(ImportJourneys)
#include "tst_import.moc"
