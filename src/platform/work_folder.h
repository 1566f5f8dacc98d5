#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orv {

// A private working folder in the system's temporary folder, removed with the object. Its name,
// "orvane_work_<pid>_<random>", tells whose it is, so a later start can remove what a killed
// process left.
std::unique_ptr<QTemporaryDir> makeWorkFolder();

// Removes, in `tempFolder`, the work folders whose process has ended (on systems where that cannot
// be asked, those untouched for a day), and the unnamed ones of older versions ("orvane_ffmpeg_…")
// untouched for a day. Folders of running processes stay. Gives how many went; never throws.
int removeStaleWorkFolders(const QString &tempFolder);

} // namespace orv
