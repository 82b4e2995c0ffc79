#include "design/TextSlices.h"

#include <algorithm>

namespace quillet {

namespace {

bool breakableSpace(QChar c)
{
    return c.isSpace() && c != QChar::Nbsp;
}

// The character that starts at `at`, a surrogate pair read as one.
char32_t characterAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Whether a cut before `at` parts two halves that are one: a surrogate pair,
// or CR and LF.
bool partsAPair(QStringView text, qsizetype at)
{
    return at > 0
        && ((text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            || (text.at(at) == u'\n' && text.at(at - 1) == u'\r'));
}

// Where a piece of `text` from `start` ends, its longest being `limit`.
qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype limit)
{
    // A line break of CR and LF of which only the CR fits is left out whole.
    if (partsAPair(text, start + limit) && text.at(start + limit) == u'\n')
        --limit;
    const QStringView window = text.sliced(start, limit);
    qsizetype cut = window.lastIndexOf(u'\n') + 1;
    if (cut < limit / 2) {
        const QChar *const begin = window.data();
        const QChar *end = begin + limit;
        while (end > begin && !breakableSpace(end[-1]))
            --end;
        cut = end - begin;
    }
    if (cut > 0)
        return start + cut;
    // One unbroken run: cut where the limit falls, before the combining
    // marks of the character there (a few: a run of nothing but marks is
    // cut anyway) and never between the halves of a surrogate pair.
    const auto stepBack = [&](qsizetype at) { return partsAPair(text, start + at) ? at - 1 : at; };
    cut = stepBack(limit);
    while (cut > limit / 2 && QChar::isMark(characterAt(text, start + cut)))
        cut = stepBack(cut - 1);
    // A character whose marks fill the whole piece: its marks are cut, never
    // the character itself.
    return start + (cut > 0 ? cut : stepBack(limit));
}

} // namespace

QList<qsizetype> pieceEnds(QStringView text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 2);
    QList<qsizetype> ends;
    qsizetype start = 0;
    while (text.size() - start > limit) {
        start = pieceEnd(text, start, limit);
        ends.append(start);
    }
    if (start < text.size())
        ends.append(text.size());
    return ends;
}

TextSlices::TextSlices(QObject *parent)
    : QAbstractListModel(parent)
{ }

void TextSlices::setText(const QString &text)
{
    if (text == m_text)
        return;
    const int before = rowCount();
    beginResetModel();
    m_text = text;
    m_ends = pieceEnds(m_text);
    endResetModel();
    Q_EMIT textChanged();
    if (before != rowCount())
        Q_EMIT countChanged();
}

void TextSlices::setRowLimit(int limit)
{
    limit = std::max(limit, -1);
    if (limit == m_rowLimit)
        return;
    const int before = rowCount();
    const int after = rowsFor(limit);
    if (after > before)
        beginInsertRows({}, before, after - 1);
    else if (after < before)
        beginRemoveRows({}, after, before - 1);
    m_rowLimit = limit;
    if (after > before)
        endInsertRows();
    else if (after < before)
        endRemoveRows();
    Q_EMIT rowLimitChanged();
    if (before != after)
        Q_EMIT countChanged();
}

int TextSlices::rowsFor(int limit) const
{
    return limit < 0 ? pieceCount() : std::min(limit, pieceCount());
}

QString TextSlices::piece(int row) const
{
    if (row < 0 || row >= pieceCount())
        return {};
    const qsizetype start = row == 0 ? 0 : m_ends.at(row - 1);
    return m_text.sliced(start, m_ends.at(row) - start);
}

int TextSlices::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowsFor(m_rowLimit);
}

QVariant TextSlices::data(const QModelIndex &index, int role) const
{
    if (role != ModelDataRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    QString shown = piece(index.row());
    // The row below starts a new line: the break that ends this piece is
    // where the row ends. A break before it stays, as an empty line.
    if (shown.endsWith(u'\n')) {
        shown.chop(1);
        if (shown.endsWith(u'\r'))
            shown.chop(1);
    }
    return shown;
}

QHash<int, QByteArray> TextSlices::roleNames() const
{
    return {{ModelDataRole, "modelData"}};
}

} // namespace quillet
