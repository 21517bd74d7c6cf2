// SPDX-License-Identifier: GPL-3.0-or-later
// Where the ripped files go: the default output folder of a build-tree and
// of an installed copy, and the check a folder passes before it is kept.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace tavik {

// True when `appFolder` (the data folder the program runs in) is an
// installed one: it lies under a "share" folder (<prefix>/share/tavik).
bool IsInstalledDataFolder(const std::string& appFolder);

// The user's music folder: what `xdg-user-dir MUSIC` prints when that names
// a folder other than the home folder, else the XDG user-dirs entry Qt reads,
// else ~/Music. `xdgUserDir` replaces the program's answer in tests (empty
// when it cannot run).
using XdgUserDirLookup = std::function<QString()>;
QString MusicFolder(const XdgUserDirLookup& xdgUserDir = {});

// The output folder a start begins with (with a trailing slash): an
// installed copy files into the music folder + "/Tavik/"; a build-tree copy
// writes into its own "output/".
std::string DefaultOutputFolder(const std::string& appFolder, const XdgUserDirLookup& xdgUserDir = {});

// Makes the folder (with its parents) when it does not exist yet and checks
// that files can be written into it. Empty when it can be used, else why not,
// in a sentence for the user.
QString PrepareOutputFolderForUse(const QString& folder);

}  // namespace tavik
