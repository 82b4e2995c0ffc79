#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// Longest piece of a long text from outside that one text item lays out:
/// a few milliseconds of layout, whatever the text holds.
inline constexpr qsizetype maxPieceLength = 2000;

/// How the pieces' text items wrap their lines: their font and width.
struct PieceWrap
{
    QFont font;
    qreal width = 0;
};

/// Where `text` is cut into pieces of at most `limit` characters: the end of
/// each piece, the last one at the text's end (none for an empty text). A
/// piece ends after its last line break. A paragraph longer than the limit
/// is cut where its lines wrap at `wrap`'s width, so that its pieces stacked
/// read as the one paragraph; without a width, or where no line ends within
/// the limit, after its last white space, else at the limit, but never
/// inside a surrogate pair, between CR and LF, nor before a combining mark
/// that follows. The pieces, one after another, are the whole text.
[[nodiscard]] QList<qsizetype> pieceEnds(
    QStringView text, qsizetype limit = maxPieceLength, const PieceWrap &wrap = {});

/// A text from outside as pieces of a bounded length (pieceEnds), one row a
/// piece, so that a long text is laid out a piece at a time, by a list that
/// makes only the rows on screen or by a column that adds a few a turn
/// (LongText). A row's `modelData` is its piece without the one line break
/// it ends with: the next row starts a line of its own.
class TextSlices : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// The font and width of the text items that show the pieces: a long
    /// paragraph is cut where they wrap it. No width (0): between words.
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY wrapChanged)
    Q_PROPERTY(qreal wrapWidth READ wrapWidth WRITE setWrapWidth NOTIFY wrapChanged)
    /// All the pieces of the text. Reading it cuts the whole text; the rows
    /// alone cut only as far as they reach.
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY piecesChanged)
    /// The rows reach the end of the text.
    Q_PROPERTY(bool allRows READ allRows NOTIFY countChanged)
    /// A paragraph of the text is longer than a piece: its pieces end where
    /// it wraps, so they change with the width.
    Q_PROPERTY(bool cutAtWraps READ cutAtWraps NOTIFY textChanged)
    /// How many of the pieces are rows, from the first; -1 for all. A new
    /// text keeps the limit.
    Q_PROPERTY(int rowLimit READ rowLimit WRITE setRowLimit NOTIFY rowLimitChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        ModelDataRole = Qt::UserRole + 1,
    };
    Q_ENUM(Role)

    explicit TextSlices(QObject *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QFont font() const { return m_wrap.font; }
    void setFont(const QFont &font);
    [[nodiscard]] qreal wrapWidth() const { return m_wrap.width; }
    void setWrapWidth(qreal width);
    [[nodiscard]] int pieceCount() const;
    [[nodiscard]] bool allRows() const;
    [[nodiscard]] bool cutAtWraps() const { return m_cutAtWraps; }
    [[nodiscard]] int rowLimit() const { return m_rowLimit; }
    void setRowLimit(int limit);

    /// The piece at `row` as it stands in the text, line break and all.
    [[nodiscard]] Q_INVOKABLE QString piece(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void textChanged();
    void wrapChanged();
    /// The text was cut anew: every row may have changed.
    void piecesChanged();
    void rowLimitChanged();
    void countChanged();

private:
    [[nodiscard]] int rowsFor(int limit) const;
    void cut();
    void cutUpTo(qsizetype pieces) const;

    QString m_text;
    PieceWrap m_wrap;
    bool m_cutAtWraps = false;
    // The ends of the pieces cut so far, from the first; all of them once
    // `m_cutAll`. A long text is cut as far as its rows reach.
    mutable QList<qsizetype> m_ends;
    mutable bool m_cutAll = true;
    int m_rowLimit = -1;
};

} // namespace quillet
