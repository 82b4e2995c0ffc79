#include "library/LibraryScreen.h"

namespace quillet {

LibraryScreen::LibraryScreen(QObject *parent)
    : QObject(parent)
    , m_folders(m_list)
    , m_importer(m_list)
    , m_actions(m_list, m_folders, m_notice)
{
    // The list's loads bring the folders; the folder chosen narrows the list.
    connect(&m_list, &LibraryModel::foldersLoaded, &m_folders, &LibraryFolders::setFolders);
    connect(&m_folders, &LibraryFolders::activeFolderChanged, &m_list,
        [this] { m_list.setShownFolder(m_folders.activeFolder()); });
    // Every failure the list reports shows as a notice, also when it repeats.
    connect(&m_list, &LibraryModel::errorRaised, &m_notice,
        [this](const QString &message) { m_notice.showToast(message, true); });
}

LibraryScreen::~LibraryScreen() = default;

} // namespace quillet
