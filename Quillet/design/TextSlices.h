#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// Longest piece of a long text from outside that one text item lays out:
/// a few milliseconds of layout, whatever the text holds.
inline constexpr qsizetype maxPieceLength = 2000;

/// Where `text` is cut into pieces of at most `limit` characters: the end of
/// each piece, the last one at the text's end (none for an empty text). A
/// piece ends after its last line break when that lies in its second half,
/// else after its last white space, else at the limit, but never inside a
/// surrogate pair, between CR and LF, nor before a combining mark that
/// follows. The pieces, one after another, are the whole text.
[[nodiscard]] QList<qsizetype> pieceEnds(QStringView text, qsizetype limit = maxPieceLength);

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
    /// All the pieces of the text.
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY textChanged)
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
    [[nodiscard]] int pieceCount() const { return int(m_ends.size()); }
    [[nodiscard]] int rowLimit() const { return m_rowLimit; }
    void setRowLimit(int limit);

    /// The piece at `row` as it stands in the text, line break and all.
    [[nodiscard]] Q_INVOKABLE QString piece(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void textChanged();
    void rowLimitChanged();
    void countChanged();

private:
    [[nodiscard]] int rowsFor(int limit) const;

    QString m_text;
    QList<qsizetype> m_ends;
    int m_rowLimit = -1;
};

} // namespace quillet
