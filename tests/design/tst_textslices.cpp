// Long texts from outside cut into pieces a text item lays out quickly: the
// pieces are the whole text, each bounded, cut where a reader would.
#include "design/TextSlices.h"

#include <QAbstractItemModelTester>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillet;

namespace {

// pieceEnds(text, limit), worked out in a child process that the system ends
// after two seconds: a cut that makes no progress fails the test instead of
// hanging it (and filling memory with ends). None when the child never answered.
std::optional<QList<qsizetype>> boundedPieceEnds(const QString &text, qsizetype limit)
{
    // The child writes the ends into pipe[1] as raw bytes and the parent reads them from pipe[0].
    // Both are the same program, so the size and byte order of a number agree.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    // The child leaves through _exit, which skips exit handlers and buffered output inherited from
    // the test, so nothing is cleaned up or printed twice.
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(2);
        const QList<qsizetype> ends = pieceEnds(text, limit);
        const auto *bytes = reinterpret_cast<const char *>(ends.constData());
        qsizetype left = ends.size() * qsizetype(sizeof(qsizetype));
        // A write to a pipe may take fewer bytes than offered, so the rest is sent in further
        // rounds.
        while (left > 0) {
            const ssize_t written = ::write(pipe[1], bytes, size_t(left));
            if (written <= 0)
                ::_exit(1);
            bytes += written;
            left -= written;
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray answer;
    char buffer[65536];
    ssize_t got = 0;
    // Reading comes before waitpid: an answer larger than the pipe holds would block the child in
    // write while the parent waited for it to exit. The read returns 0 at the end only because the
    // parent has closed its own writing end above.
    while (child > 0 && (got = ::read(pipe[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            answer.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    // A failed fork is ruled out first, since waitpid(-1) would wait for any child. A child ended
    // by the alarm has not exited normally, so a partly written answer is thrown away too.
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // With 8-byte numbers, 24 bytes are three ends. No bytes and a normal exit mean an empty list,
    // which is an answer, unlike nullopt.
    QList<qsizetype> ends(answer.size() / qsizetype(sizeof(qsizetype)));
    if (!ends.isEmpty())
        std::memcpy(ends.data(), answer.constData(), size_t(ends.size()) * sizeof(qsizetype));
    return ends;
}

// The pieces of `text`, or none when cutting it never ended.
std::optional<QStringList> piecesOf(const QString &text, qsizetype limit)
{
    const std::optional<QList<qsizetype>> ends = boundedPieceEnds(text, limit);
    if (!ends)
        return std::nullopt;
    QStringList out;
    qsizetype start = 0;
    for (const qsizetype end : *ends) {
        // Each end is one past its piece and the start of the next: ends 2, 9, 14 give the ranges
        // 0 to 2, 2 to 9 and 9 to 14. Text after the last end would be missing from the pieces.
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
    // The leading "x" puts the pairs at 1-2, 3-4 and so on to 99-100, so a plain cut at 100 would
    // split one. Without it, a plain cut at 101 does.
    QTest::newRow("emoji run, odd offset") << u'x' + emoji.repeated(25'000);
    QTest::newRow("combining marks") << accented.repeated(25'000);
    QTest::newRow("no-break spaces") << QStringLiteral("word\u00a0").repeated(10'000);
    QTest::newRow("marks past the first plane") << QStringLiteral("a\U0001D167\U0001D167").repeated(12'000);
    // Each line is 101 units long, so with a limit of 100 the first cut would fall exactly between
    // CR and LF.
    QTest::newRow("windows line ends in long runs") << (QString(99, u'x') + QStringLiteral("\r\n")).repeated(500);
    QTest::newRow("windows line ends after words") << QStringLiteral("Budget review.\r\n").repeated(3000);
}

// Every character is in one piece, in order, and no piece is longer than
// the limit or splits a character.
void TextSlicesTest::piecesAreTheWholeTextBounded()
{
    QFETCH(QString, text);
    for (const qsizetype limit : {qsizetype(100), qsizetype(101), maxPieceLength}) {
        const std::optional<QStringList> cut = piecesOf(text, limit);
        QVERIFY2(cut, "cutting the text never ended");
        const QStringList &pieces = *cut;
        QCOMPARE(pieces.join(QString()), text);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QString &piece = pieces.at(i);
            // Empty pieces are refused, so the empty text must give no pieces at all rather than
            // one empty one.
            QVERIFY(!piece.isEmpty());
            QVERIFY2(piece.size() <= limit, qPrintable(QString::number(piece.size())));
            QVERIFY(!piece.front().isLowSurrogate());
            QVERIFY(!piece.back().isHighSurrogate());
            if (i + 1 < pieces.size())
                QVERIFY2(!piece.endsWith(u'\r') || !pieces.at(i + 1).startsWith(u'\n'), "a line break cut in two");
        }
        // Being bounded is not enough: one-character pieces would pass the checks above. For
        // 50,000 units and a limit of 100, at most 1001 pieces are accepted, about half the limit
        // on average.
        if (text.size() > limit)
            QVERIFY(pieces.size() <= 2 * text.size() / limit + 1);
    }
}

void TextSlicesTest::piecesEndWhereAReaderWould_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("at the last line break past the middle")
        << QStringLiteral("one two\nthree four") << qsizetype(10) << QStringList {"one two\n", "three four"};
    // The first ten units also hold a space further on, yet the line break at 2 wins. The
    // remaining 12 units have no break, so they are cut after their last space within reach, at 7.
    QTest::newRow("at a line break however early")
        << QStringLiteral("a\nbc def ghijk") << qsizetype(10) << QStringList {"a\n", "bc def ", "ghijk"};
    QTest::newRow("where the limit falls in a run")
        << QStringLiteral("abcdefghijklmn") << qsizetype(10) << QStringList {"abcdefghij", "klmn"};
    // A cut at 10 would fall between "j" and its marks, so it moves back to 9 and the whole
    // character opens the next piece.
    QTest::newRow("before the marks of the last character") << QStringLiteral(
        "abcdefghij\u0301\u0301k") << qsizetype(10) << QStringList {"abcdefghi", QStringLiteral("j\u0301\u0301k")};
    QTest::newRow("before a mark past the first plane") << QStringLiteral("abcdefghij\U0001D167k") << qsizetype(10)
                                                        << QStringList {"abcdefghi", QStringLiteral("j\U0001D167k")};
    // The limit falls between CR (at 9) and LF (at 10). The cut goes back to after the space, and
    // the remaining ten units just fit.
    QTest::newRow("between words, not between CR and LF")
        << QStringLiteral("abc defgh\r\nxyz") << qsizetype(10) << QStringList {"abc ", "defgh\r\nxyz"};
    // With no space to go back to, the cut moves one unit, to 9, and the line break stays whole at
    // the head of the next piece.
    QTest::newRow("before CR and LF that end a run")
        << QStringLiteral("abcdefghi\r\nxyz") << qsizetype(10) << QStringList {"abcdefghi", "\r\nxyz"};
    // Marks fill the whole piece after a character of two halves: the
    // marks are cut, never the character.
    QTest::newRow("more marks than the limit")
        << QStringLiteral("\U0001F600\u0301\u0301x") << qsizetype(3)
        << QStringList {QStringLiteral("\U0001F600\u0301"), QStringLiteral("\u0301x")};
}

void TextSlicesTest::piecesEndWhereAReaderWould()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, pieces);
    const std::optional<QStringList> cut = piecesOf(text, limit);
    QVERIFY2(cut, "cutting the text never ended");
    QCOMPARE(*cut, pieces);
}

// Rows are the pieces without the line break they end with, as many as the
// limit allows; a new text is a new list that keeps the limit.
void TextSlicesTest::rowsComeAsTheLimitAllows()
{
    TextSlices model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString text = QStringLiteral("Budget review and launch plan.\r\n").repeated(200);
    model.setText(text);
    // More than three pieces are needed for the limit of 2 below to hide rows.
    QVERIFY(model.pieceCount() > 3);
    QCOMPARE(model.rowCount(), model.pieceCount());
    QString joined;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString shown = model.index(row).data(TextSlices::ModelDataRole).toString();
        QVERIFY(!shown.endsWith(u'\n') && !shown.endsWith(u'\r'));
        // Only the shown row loses its line break; piece() still has it, so joining the pieces
        // gives back the text exactly.
        QCOMPARE(model.piece(row), shown + QStringLiteral("\r\n"));
        joined += model.piece(row);
    }
    QCOMPARE(joined, text);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setRowLimit(0);
    QCOMPARE(model.rowCount(), 0);
    model.setRowLimit(2);
    QCOMPARE(model.rowCount(), 2);
    // Going from no rows to two is one insertion of two rows, not one signal for each.
    QCOMPARE(inserted.size(), 1);
    model.setText(QStringLiteral("A short one."));
    // The limit is a ceiling, so a text of a single piece has one row under a limit of 2.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data(TextSlices::ModelDataRole).toString(), QStringLiteral("A short one."));
    model.setText(text);
    QCOMPARE(model.rowCount(), 2);
    // A negative limit lifts the bound, while 0 above hides every row.
    model.setRowLimit(-1);
    QCOMPARE(model.rowCount(), model.pieceCount());
}

QTEST_GUILESS_MAIN(TextSlicesTest)
#include "tst_textslices.moc"
