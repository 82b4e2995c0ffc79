#include "library/LibraryScreen.h"

#include <QHash>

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
    // A folder's size says when its recordings are all listed (at once, for
    // an empty one), so no later page is asked for it.
    connect(&m_folders, &LibraryFolders::foldersChanged, &m_list, [this] {
        QHash<QString, qint64> sizes;
        for (const FolderOut &folder : m_folders.folders())
            sizes.insert(folder.id, folder.recordingCount);
        m_list.setFolderSizes(sizes);
    });
    // Every failure the list reports shows as a notice, also when it repeats.
    connect(&m_list, &LibraryModel::errorRaised, &m_notice,
        [this](const QString &message) { m_notice.showToast(message, true); });
}

LibraryScreen::~LibraryScreen() = default;

} // namespace quillet
