#include "app/SlicedIncubation.h"

namespace quillet {

SlicedIncubation::SlicedIncubation(std::chrono::milliseconds slice, QObject *parent)
    : QObject(parent)
    , m_slice(slice)
{ }

void SlicedIncubation::incubatingObjectCountChanged(int count)
{
    if (count <= 0 || m_queued)
        return;
    // Queued, not run here: a count changes while QML is in the middle of making something.
    m_queued = true;
    QMetaObject::invokeMethod(this, &SlicedIncubation::next, Qt::QueuedConnection);
}

void SlicedIncubation::next()
{
    m_queued = false;
    incubateFor(int(m_slice.count()));
    incubatingObjectCountChanged(incubatingObjectCount());
}

} // namespace quillet
