#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "live/LiveProtocol.h"

namespace quillet {

/// The live transcript as the live screen's list draws it: one row per
/// segment, with its start and text. A new list from the service changes
/// the rows that differ, appends new ones and drops ones taken back, so the
/// rows on screen keep their delegates and the reader their place.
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

    void setSegments(const QList<live::Segment> &segments);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<live::Segment> m_segments;
};

} // namespace quillet
