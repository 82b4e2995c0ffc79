#pragma once

#include <QString>

namespace quillet {

/// The app's own folder for short-lived copies of the user's files (downloads
/// waiting to be saved, exported backups). It lives in the user's cache folder, readable by
/// the user alone, so a copy never lands in the temporary folder that every
/// user shares, and what a killed run left there can be found and removed.
class ScratchFolder
{
public:
    /// The folder, created (mode 0700) on demand; empty when it cannot be made.
    [[nodiscard]] static QString path();
    /// Removes the files a previous run left behind: those last written before
    /// this process started. Files of this run are newer and stay, and so do
    /// those named for another process that still runs.
    /// Returns how many files were removed.
    static int removeLeftovers();
};

} // namespace quillet
