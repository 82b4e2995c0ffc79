#pragma once

#include <QDir>
#include <QTemporaryDir>

namespace quillet::test {

/// Points the data folder (where live backups go) at a private folder of this
/// test process, so suites running side by side never see each other's files.
inline void isolateDataFolder()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("no temporary folder for the data location");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
}

} // namespace quillet::test
