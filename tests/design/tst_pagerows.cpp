// The rows of a page that scrolls as one list: blocks and the rows of list
// models, whose changes reach the view as changes of their own range only.
#include "design/PageRowsModel.h"

#include <QAbstractItemModelTester>
#include <QObject>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

using namespace quillet;

namespace {

/// What the page shows, one entry a row: "block" or kind:text.
QStringList shown(const PageRowsModel &page)
{
    // Reads the page through its public roles, as a view does, so a wrong offset in the model
    // shows up as a wrong or missing entry.
    QStringList out;
    for (int row = 0; row < page.rowCount(); ++row) {
        const QModelIndex index = page.index(row);
        // A block has no text and is listed by its kind alone. For other rows the source model's
        // roles come as a map, of which "display" is taken: row "1" of kind "a" becomes "a:1".
        const QString kind = page.data(index, PageRowsModel::KindRole).toString();
        out << (kind == u"block" ? kind
                                 : kind + u':'
                    + page.data(index, PageRowsModel::ModelDataRole)
                          .toMap()
                          .value(QStringLiteral("display"))
                          .toString());
    }
    return out;
}

} // namespace

class PageRowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onePartChangesItsOwnRange_data();
    void onePartChangesItsOwnRange();
    void rowsAndBlocksAreFound();
};

// The first column picks the branch in onePartChangesItsOwnRange(), and a word not tested for
// there falls through to the swap of models. The second is the whole page afterwards, so the
// untouched rows are checked too.
void PageRowsTest::onePartChangesItsOwnRange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    // Before: block, a:1, a:2, block, b:x, block.
    QTest::newRow("insert") << "insert" << QStringList {"block", "a:1", "a:new", "a:2", "block", "b:x", "block"};
    QTest::newRow("remove") << "remove" << QStringList {"block", "a:2", "block", "b:x", "block"};
    QTest::newRow("change") << "change" << QStringList {"block", "a:1", "a:changed", "block", "b:x", "block"};
    QTest::newRow("move") << "move" << QStringList {"block", "a:2", "a:1", "block", "b:x", "block"};
    QTest::newRow("reset of one part") << "reset"
                                       << QStringList {"block", "a:p", "a:q", "a:r", "block", "b:x", "block"};
    QTest::newRow("part closed") << "close" << QStringList {"block", "block", "b:x", "block"};
    QTest::newRow("part given another model") << "swap" << QStringList {"block", "a:z", "block", "b:x", "block"};
}

void PageRowsTest::onePartChangesItsOwnRange()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    // Plain objects are enough as blocks, since the model is asked for their identity and nothing
    // else.
    QObject top, middle, bottom;
    QStringListModel a({"1", "2"}), b({"x"}), other({"z"});
    PageRowsModel page;
    // The tester watches the page's signals from here on and fails the test when they disagree
    // with the rows, for example when a row count changes without an insertion being announced.
    QAbstractItemModelTester tester(&page, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Builds the same five parts each time, with just the rows of "a" exchanged. A null model
    // keeps the part and its kind in place but gives it no rows, so the shape of the list stays
    // the same and no reset is expected.
    const auto partsWith = [&](QAbstractItemModel *rowsOfA) {
        return QVariantList {QVariant::fromValue<QObject *>(&top),
            QVariantMap {{"kind", "a"}, {"rows", QVariant::fromValue<QObject *>(rowsOfA)}},
            QVariant::fromValue<QObject *>(&middle),
            QVariantMap {{"kind", "b"}, {"rows", QVariant::fromValue<QObject *>(&b)}},
            QVariant::fromValue<QObject *>(&bottom)};
    };
    page.setParts(partsWith(&a));
    QCOMPARE(shown(page), (QStringList {"block", "a:1", "a:2", "block", "b:x", "block"}));
    // The spies start after the first setParts(), so filling the page does not count as a reset.
    QSignalSpy resets(&page, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&page, &QAbstractItemModel::dataChanged);

    if (change == u"insert") {
        // Two steps reach the page: an empty row is inserted at 1, then its text changes.
        a.insertRows(1, 1);
        a.setData(a.index(1), QStringLiteral("new"));
    } else if (change == u"remove") {
        a.removeRows(0, 1);
    } else if (change == u"change") {
        a.setData(a.index(1), QStringLiteral("changed"));
        QCOMPARE(changed.size(), 1);
        // Source row 1 lies at page row 2, because the block at row 0 comes before the part: 1 + 1
        // = 2.
        QCOMPARE(changed.constFirst().at(0).toModelIndex().row(), 2);
    } else if (change == u"move") {
        // Moves source row 1 to before row 0, turning 1, 2 into 2, 1.
        a.moveRows({}, 1, 1, {}, 0);
    } else if (change == u"reset") {
        // The source model announces a full reset here, yet the page must pass it on as changes
        // within this part: two rows become three and the spy on resets stays at 0.
        a.setStringList({"p", "q", "r"});
    } else if (change == u"close") {
        page.setParts(partsWith(nullptr));
    } else {
        page.setParts(partsWith(&other));
    }
    QCOMPARE(shown(page), expected);
    QCOMPARE(page.rowCount(), expected.size());
    // Holds for all the branches above. A reset would make a view drop its delegates and its
    // scroll position.
    QCOMPARE(resets.size(), 0);
}

void PageRowsTest::rowsAndBlocksAreFound()
{
    QObject top, bottom, elsewhere;
    QStringListModel a({"1", "2", "3"});
    PageRowsModel page;
    page.setParts({QVariant::fromValue<QObject *>(&top),
        QVariantMap {{"kind", "a"}, {"rows", QVariant::fromValue<QObject *>(&a)}},
        QVariant::fromValue<QObject *>(&bottom)});
    // The top block takes row 0, the rows of "a" take 1 to 3 and the bottom block takes 4. Source
    // row 2 is therefore page row 3, while source row 3 is one past the end and gives -1, as does
    // a kind that no part has.
    QCOMPARE(page.rowOf(QStringLiteral("a"), 2), 3);
    QCOMPARE(page.rowOf(QStringLiteral("a"), 3), -1);
    QCOMPARE(page.rowOf(QStringLiteral("b")), -1);
    QCOMPARE(page.rowOfBlock(&bottom), 4);
    QCOMPARE(page.rowOfBlock(&elsewhere), -1);
    QCOMPARE(page.data(page.index(4), PageRowsModel::BlockRole).value<QObject *>(), &bottom);
    // A new shape of parts is a new list.
    QSignalSpy resets(&page, &QAbstractItemModel::modelReset);
    // Going from three parts to one changes the shape, so here exactly one reset is right, unlike
    // the swaps in the other test.
    page.setParts({QVariant::fromValue<QObject *>(&top)});
    QCOMPARE(resets.size(), 1);
    QCOMPARE(page.rowCount(), 1);
}

// The models need no window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(PageRowsTest)
#include "tst_pagerows.moc"
