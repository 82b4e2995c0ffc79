#include "design/TextSlices.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <limits>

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

// The last place within `limit` of `start`, itself the start of a line,
// where the paragraph from `start` starts a line when wrapped at `wrap`: a
// text item given the piece up to there wraps it as it would the paragraph.
// 0 for none.
qsizetype wrappedLineStart(QStringView text, qsizetype start, qsizetype limit, const PieceWrap &wrap)
{
    qsizetype paragraphEnd = text.indexOf(u'\n', start);
    if (paragraphEnd < 0)
        paragraphEnd = text.size();
    // Enough past the limit that the line across it is laid out whole: the
    // line before it ended where it did for what followed.
    const qsizetype span = std::min(paragraphEnd - start, limit + limit / 4);
    const bool toTheEnd = start + span == paragraphEnd;
    QTextLayout layout(text.sliced(start, span).toString(), wrap.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // As a text item of the default rendering lays itself out.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrap.width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    // The last line's start depends on what the span cut off.
    if (!toTheEnd && !starts.isEmpty())
        starts.removeLast();
    qsizetype best = 0;
    for (const qsizetype lineStart : std::as_const(starts)) {
        if (lineStart <= limit)
            best = lineStart;
    }
    return best;
}

// Where a piece of `text` from `start` ends, its longest being `limit`.
qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype limit, const PieceWrap &wrap)
{
    // A line break of CR and LF of which only the CR fits is left out whole.
    if (partsAPair(text, start + limit) && text.at(start + limit) == u'\n')
        --limit;
    const QStringView window = text.sliced(start, limit);
    qsizetype cut = window.lastIndexOf(u'\n') + 1;
    if (cut == 0 && wrap.width > 0)
        cut = wrappedLineStart(text, start, limit, wrap);
    if (cut == 0) {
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

// Whether a paragraph of `text` is longer than `limit`.
bool hasParagraphLongerThan(QStringView text, qsizetype limit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > limit)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

QList<qsizetype> pieceEnds(QStringView text, qsizetype limit, const PieceWrap &wrap)
{
    limit = std::max<qsizetype>(limit, 2);
    QList<qsizetype> ends;
    qsizetype start = 0;
    while (text.size() - start > limit) {
        start = pieceEnd(text, start, limit, wrap);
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
    beginResetModel();
    m_text = text;
    m_ends.clear();
    m_cutAll = m_text.isEmpty();
    m_cutAtWraps = hasParagraphLongerThan(m_text, maxPieceLength);
    endResetModel();
    Q_EMIT textChanged();
    Q_EMIT piecesChanged();
    Q_EMIT countChanged();
}

void TextSlices::setFont(const QFont &font)
{
    if (font == m_wrap.font)
        return;
    m_wrap.font = font;
    Q_EMIT wrapChanged();
    cut();
}

void TextSlices::setWrapWidth(qreal width)
{
    width = std::max<qreal>(width, 0);
    if (width == m_wrap.width)
        return;
    m_wrap.width = width;
    Q_EMIT wrapChanged();
    cut();
}

void TextSlices::cut()
{
    // Only a paragraph longer than a piece is cut where its lines wrap.
    if (!m_cutAtWraps)
        return;
    beginResetModel();
    m_ends.clear();
    m_cutAll = false;
    endResetModel();
    Q_EMIT piecesChanged();
    Q_EMIT countChanged();
}

void TextSlices::cutUpTo(qsizetype pieces) const
{
    qsizetype start = m_ends.isEmpty() ? 0 : m_ends.last();
    while (!m_cutAll && m_ends.size() < pieces) {
        if (m_text.size() - start > maxPieceLength) {
            start = pieceEnd(m_text, start, maxPieceLength, m_wrap);
            m_ends.append(start);
            continue;
        }
        if (start < m_text.size())
            m_ends.append(m_text.size());
        m_cutAll = true;
    }
}

int TextSlices::pieceCount() const
{
    cutUpTo(std::numeric_limits<qsizetype>::max());
    return int(m_ends.size());
}

bool TextSlices::allRows() const
{
    const int rows = rowCount();
    cutUpTo(qsizetype(rows) + 1);
    return m_cutAll && rows == m_ends.size();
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
    if (limit < 0)
        return pieceCount();
    cutUpTo(limit);
    return std::min(limit, int(m_ends.size()));
}

QString TextSlices::piece(int row) const
{
    if (row < 0)
        return {};
    cutUpTo(qsizetype(row) + 1);
    if (row >= m_ends.size())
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
