#include "library/LibraryScreen.h"

namespace quillet {

LibraryScreen::LibraryScreen(QObject *parent)
    : QObject(parent)
    , m_actions(m_list, m_notice)
{
    // Every failure the list reports shows as a notice, also when it repeats.
    connect(&m_list, &LibraryModel::errorRaised, &m_notice,
        [this](const QString &message) { m_notice.showToast(message, true); });
}

LibraryScreen::~LibraryScreen() = default;

} // namespace quillet
