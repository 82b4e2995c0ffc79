#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "live/LiveProtocol.h"

namespace quillet {

/// The live transcript, and the rows the live screen's list draws from it:
/// one per segment, with its start and text. A message from the service is
/// applied to the list in place and tells only the rows it touched (those
/// from its first changed one, and the ones it appends); a list replaced
/// whole changes the rows that differ and drops ones taken back. The rows on
/// screen keep their delegates and the reader their place.
class LiveSegmentsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by LiveAudioStreamer")
public:
    enum Role {
        StartRole = Qt::UserRole + 1,
        TextRole,
    };
    Q_ENUM(Role)

    explicit LiveSegmentsModel(QObject *parent = nullptr);

    /// Applies one "segments" message.
    void apply(const live::SegmentsMessage &message);
    /// No segments.
    void clear();
    [[nodiscard]] const QList<live::Segment> &segments() const { return m_segments; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    void replaceWith(const QList<live::Segment> &segments);

    QList<live::Segment> m_segments;
    /// Rows the views know of: the list may be ahead of them while a message is applied.
    int m_rows = 0;
};

} // namespace quillet
