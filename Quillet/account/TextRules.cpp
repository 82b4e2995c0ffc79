/*
 * Counts user-perceived characters by stepping through grapheme boundaries.
 */
#include "account/TextRules.h"

#include <QTextBoundaryFinder>

namespace quillet {

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder returns -1 past the end: "ab" steps 1, 2, -1 and counts 2, and empty text counts
    // 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace quillet
