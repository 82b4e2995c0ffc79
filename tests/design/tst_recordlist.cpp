// A list of records given anew: rows kept, changed, inserted, removed and
// moved in place, so a view keeps its rows, its current row and its scroll.
#include "design/RecordListModel.h"

#include <QAbstractItemModelTester>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace quillet;

namespace {

// Equality covers both fields, so two entries with one id and different text are unequal; that is
// how a test gives a row the same key and new content.
struct Entry
{
    QString id;
    QString text;
    friend bool operator==(const Entry &, const Entry &) = default;
};

QList<Entry> entries(const QStringList &ids, const QString &text = QStringLiteral("same"))
{
    QList<Entry> out;
    for (const QString &id : ids)
        out.append({id, text});
    return out;
}

void assign(RecordListModel &model, const QList<Entry> &list)
{
    // The key is the id alone. An entry whose text differs from the last list's is still the same
    // row, while a new id makes another row.
    model.assign(list, [](const Entry &e) { return e.id; });
}

QStringList keysOf(const RecordListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), RecordListModel::KeyRole).toString();
    return out;
}

// Both directions give the same set of keys, so a reversal is purely a matter of order: letters(3)
// is k0, k1, k2 and letters(3, true) is k2, k1, k0.
QStringList letters(int count, bool reversed = false)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("k%1").arg(reversed ? count - 1 - i : i);
    return out;
}

} // namespace

class RecordListTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newOrderMovesRows_data();
    void newOrderMovesRows();
    void movedRowKeepsItsChange();
    void repeatedKeysLeaveNoRowBehind_data();
    void repeatedKeysLeaveNoRowBehind();
};

void RecordListTest::newOrderMovesRows_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("moves"); // -1: shown afresh
    QTest::newRow("the same") << QStringList {"a", "b", "c"} << QStringList {"a", "b", "c"} << 0;
    // Four rows keep their order among themselves, so moving "e" alone is enough; shifting a, b, c
    // and d down one by one would report four moves and fail.
    QTest::newRow("one to the top") << QStringList {"a", "b", "c", "d", "e"} << QStringList {"e", "a", "b", "c", "d"}
                                    << 1;
    QTest::newRow("one to the end") << QStringList {"a", "b", "c", "d", "e"} << QStringList {"b", "c", "d", "e", "a"}
                                    << 1;
    QTest::newRow("two swapped") << QStringList {"a", "b", "c", "d"} << QStringList {"a", "c", "b", "d"} << 1;
    // Here "a" and "c" go, "x" and "y" come. The kept rows b, d, e must become e, b, d, which
    // takes one move of "e"; removals and inserts are not counted as moves.
    QTest::newRow("moved among removals and inserts")
        << QStringList {"a", "b", "c", "d", "e"} << QStringList {"x", "e", "b", "y", "d"} << 1;
    // In a reversal just one row can stay put, so five rows take 4 moves. At that rate 300 rows
    // would take 299, and there the model is expected to reset once instead.
    QTest::newRow("a short list reversed") << letters(5) << letters(5, true) << 4;
    QTest::newRow("a long list reversed") << letters(300) << letters(300, true) << -1;
}

void RecordListTest::newOrderMovesRows()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, moves);
    RecordListModel model;
    // The tester follows the model's signals through both assigns and fails the test when they
    // disagree with its rows, so it has to exist before the first list is given.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    assign(model, entries(before));
    // The keyboard's place: a row kept in both lists.
    QString kept;
    // The loop runs on after a match, so the last shared key wins. In "one to the top" that is
    // "e", the very row that moves.
    for (const QString &key : std::as_const(before)) {
        if (after.contains(key))
            kept = key;
    }
    // Taken between the two assigns: a persistent index follows its row through moves, inserts and
    // removals, but a reset invalidates it. That is why the reset case returns before it is
    // checked.
    const QPersistentModelIndex current = model.index(int(before.indexOf(kept)));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    assign(model, entries(after));
    QCOMPARE(keysOf(model), after);
    // The entries are equal in both lists, so a moved row must not be reported as changed as well.
    QCOMPARE(changed.size(), 0);
    if (moves < 0) {
        QCOMPARE(resets.size(), 1);
        return;
    }
    QCOMPARE(resets.size(), 0);
    QCOMPARE(moved.size(), moves);
    QVERIFY(current.isValid());
    QCOMPARE(current.data(RecordListModel::KeyRole).toString(), kept);
}

// A row that moves and changes at once is moved, then changed in place.
void RecordListTest::movedRowKeepsItsChange()
{
    RecordListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    assign(model, entries({"a", "b", "c"}));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<Entry> next = entries({"c", "a", "b"});
    next[0].text = QStringLiteral("edited");
    assign(model, next);
    QCOMPARE(keysOf(model), (QStringList {"c", "a", "b"}));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changed.size(), 1);
    // The change is reported at row 0, where "c" has arrived, not at row 2 where it stood before.
    QCOMPARE(changed.first().first().toModelIndex().row(), 0);
    QCOMPARE(model.data(model.index(0), RecordListModel::ModelDataRole).value<Entry>().text, QStringLiteral("edited"));
}

// A list that repeats a key is shown as given; the next list, with that key
// once or not at all, shows its own rows and nothing of the old ones.
void RecordListTest::repeatedKeysLeaveNoRowBehind_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("[x, x] then [x]") << QStringList {"x", "x"} << QStringList {"x"};
    QTest::newRow("[x, y, x] then [y]") << QStringList {"x", "y", "x"} << QStringList {"y"};
    QTest::newRow("[x, y, x] then [x]") << QStringList {"x", "y", "x"} << QStringList {"x"};
    QTest::newRow("[x, y, x] then [y, x]") << QStringList {"x", "y", "x"} << QStringList {"y", "x"};
    QTest::newRow("[x] then [x, x]") << QStringList {"x"} << QStringList {"x", "x"};
}

void RecordListTest::repeatedKeysLeaveNoRowBehind()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    RecordListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    assign(model, entries(first));
    QCOMPARE(keysOf(model), first);
    // The second list carries another text, so a row left over from the first would show "same"
    // and fail below even if its key happened to fit.
    assign(model, entries(second, QStringLiteral("new")));
    QCOMPARE(keysOf(model), second);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(
            model.data(model.index(row), RecordListModel::ModelDataRole).value<Entry>().text, QStringLiteral("new"));
}

QTEST_GUILESS_MAIN(RecordListTest)
#include "tst_recordlist.moc"
