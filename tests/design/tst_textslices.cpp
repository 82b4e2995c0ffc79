// Long texts from outside cut into pieces a text item lays out quickly: the
// pieces are the whole text, each bounded, cut where a reader would.
#include "design/TextSlices.h"

#include <QAbstractItemModelTester>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

using namespace quillet;

namespace {

QStringList piecesOf(const QString &text, qsizetype limit)
{
    QStringList out;
    qsizetype start = 0;
    for (const qsizetype end : pieceEnds(text, limit)) {
        out << text.sliced(start, end - start);
        start = end;
    }
    return out;
}

} // namespace

class TextSlicesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesAreTheWholeTextBounded_data();
    void piecesAreTheWholeTextBounded();
    void piecesEndWhereAReaderWould_data();
    void piecesEndWhereAReaderWould();
    void rowsComeAsTheLimitAllows();
};

void TextSlicesTest::piecesAreTheWholeTextBounded_data()
{
    QTest::addColumn<QString>("text");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two halves
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("Budget review.");
    QTest::newRow("words") << QStringLiteral("Budget review and launch plan. ").repeated(1700);
    QTest::newRow("paragraphs") << QStringLiteral("Budget review and launch plan.\n\n").repeated(1600);
    QTest::newRow("windows line ends") << QStringLiteral("Budget review and launch plan.\r\n").repeated(1600);
    QTest::newRow("short lines") << QStringLiteral("ab\n").repeated(17000);
    QTest::newRow("only line breaks") << QString(50'000, u'\n');
    QTest::newRow("one unbroken run") << QString(50'000, u'W');
    QTest::newRow("emoji run") << emoji.repeated(25'000);
    QTest::newRow("emoji run, odd offset") << u'x' + emoji.repeated(25'000);
    QTest::newRow("combining marks") << accented.repeated(25'000);
    QTest::newRow("no-break spaces") << QStringLiteral("word\u00a0").repeated(10'000);
}

// Every character is in one piece, in order, and no piece is longer than
// the limit or splits a character.
void TextSlicesTest::piecesAreTheWholeTextBounded()
{
    QFETCH(QString, text);
    for (const qsizetype limit : {qsizetype(100), maxPieceLength}) {
        const QStringList pieces = piecesOf(text, limit);
        QCOMPARE(pieces.join(QString()), text);
        for (const QString &piece : pieces) {
            QVERIFY(!piece.isEmpty());
            QVERIFY2(piece.size() <= limit, qPrintable(QString::number(piece.size())));
            QVERIFY(!piece.front().isLowSurrogate());
            QVERIFY(!piece.back().isHighSurrogate());
        }
        if (text.size() > limit)
            QVERIFY(pieces.size() <= 2 * text.size() / limit + 1);
    }
}

void TextSlicesTest::piecesEndWhereAReaderWould_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    // Pieces of at most 10 characters.
    QTest::newRow("at the last line break past the middle")
        << QStringLiteral("one two\nthree four") << QStringList {"one two\n", "three four"};
    QTest::newRow("between words when the break is early")
        << QStringLiteral("a\nbc def ghijk") << QStringList {"a\nbc def ", "ghijk"};
    QTest::newRow("where the limit falls in a run")
        << QStringLiteral("abcdefghijklmn") << QStringList {"abcdefghij", "klmn"};
    QTest::newRow("before the marks of the last character")
        << QStringLiteral("abcdefghij\u0301\u0301k") << QStringList {"abcdefghi", "j\u0301\u0301k"};
}

void TextSlicesTest::piecesEndWhereAReaderWould()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(piecesOf(text, 10), pieces);
}

// Rows are the pieces without the line break they end with, as many as the
// limit allows; a new text is a new list that keeps the limit.
void TextSlicesTest::rowsComeAsTheLimitAllows()
{
    TextSlices model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString text = QStringLiteral("Budget review and launch plan.\r\n").repeated(200);
    model.setText(text);
    QVERIFY(model.pieceCount() > 3);
    QCOMPARE(model.rowCount(), model.pieceCount());
    QString joined;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString shown = model.index(row).data(TextSlices::ModelDataRole).toString();
        QVERIFY(!shown.endsWith(u'\n') && !shown.endsWith(u'\r'));
        QCOMPARE(model.piece(row), shown + QStringLiteral("\r\n"));
        joined += model.piece(row);
    }
    QCOMPARE(joined, text);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setRowLimit(0);
    QCOMPARE(model.rowCount(), 0);
    model.setRowLimit(2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(inserted.size(), 1);
    model.setText(QStringLiteral("A short one."));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data(TextSlices::ModelDataRole).toString(), QStringLiteral("A short one."));
    model.setText(text);
    QCOMPARE(model.rowCount(), 2);
    model.setRowLimit(-1);
    QCOMPARE(model.rowCount(), model.pieceCount());
}

QTEST_GUILESS_MAIN(TextSlicesTest)
#include "tst_textslices.moc"
