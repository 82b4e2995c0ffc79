#pragma once

#include <QObject>
#include <QQmlEngine>

#include "library/LibraryFolders.h"
#include "library/LibraryImport.h"
#include "library/LibraryModel.h"
#include "library/LibraryNotice.h"
#include "library/RecordingActions.h"

namespace quillet {

/// The library screen's models, made together and wired to each other in one
/// place: the recordings list, the folders, the import of files, the actions
/// on a row and the notice that reports them. The screen binds to each; tests
/// build the same set.
class LibraryScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillet::LibraryModel *list READ list CONSTANT)
    Q_PROPERTY(quillet::LibraryFolders *folderList READ folderList CONSTANT)
    Q_PROPERTY(quillet::LibraryImport *importer READ importer CONSTANT)
    Q_PROPERTY(quillet::RecordingActions *actions READ actions CONSTANT)
    Q_PROPERTY(quillet::LibraryNotice *notice READ notice CONSTANT)
public:
    explicit LibraryScreen(QObject *parent = nullptr);
    ~LibraryScreen() override;

    [[nodiscard]] LibraryModel *list() { return &m_list; }
    [[nodiscard]] LibraryFolders *folderList() { return &m_folders; }
    [[nodiscard]] LibraryImport *importer() { return &m_importer; }
    [[nodiscard]] RecordingActions *actions() { return &m_actions; }
    [[nodiscard]] LibraryNotice *notice() { return &m_notice; }

private:
    // In the order they depend on each other: each is made after, and goes
    // before, those it uses.
    LibraryNotice m_notice;
    LibraryModel m_list;
    LibraryFolders m_folders;
    LibraryImport m_importer;
    RecordingActions m_actions;
};

} // namespace quillet
