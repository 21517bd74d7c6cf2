// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/output_folder.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavik {

// For example, "/usr/share/tavik/" is cleaned to "/usr/share/tavik", whose parent "/usr/share" is
// named "share", so the result is true. "/home/u/tavik" has the parent "u", so the result is
// false.
bool IsInstalledDataFolder(const std::string& appFolder) {
  const QString data = QDir::cleanPath(QString::fromStdString(appFolder));
  const QString parent = QFileInfo(data).path();
  // The parent of "/" is "/" itself, and it has no folder name to compare.
  if (parent == data) return false;  // the root
  return QFileInfo(parent).fileName() == QStringLiteral("share");
}

namespace {

QString RunXdgUserDir() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
  if (program.isEmpty()) return {};
  QProcess process;
  process.start(program, {QStringLiteral("MUSIC")});
  // The helper gets 3 seconds. On a timeout, a crash or a non-zero exit it is killed and an empty
  // answer is returned, which makes MusicFolder fall through to Qt.
  if (!process.waitForFinished(3000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

}  // namespace

// The candidates are tried in order: the helper's answer, then Qt's music location, then home +
// "/Music". An empty path, ".", or the home folder itself is rejected. Only the helper's answer
// must also be absolute.
QString MusicFolder(const XdgUserDirLookup& xdgUserDir) {
  const QString home = QDir::cleanPath(QDir::homePath());
  // xdg-user-dir answers with the home folder when no music folder is set.
  const QString answer = QDir::cleanPath(xdgUserDir ? xdgUserDir() : RunXdgUserDir());
  if (!answer.isEmpty() && answer != QStringLiteral(".") && QDir::isAbsolutePath(answer) && answer != home) {
    return answer;
  }
  const QString qtMusic = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
  if (!qtMusic.isEmpty() && qtMusic != QStringLiteral(".") && qtMusic != home) return qtMusic;
  return home + QStringLiteral("/Music");
}

std::string DefaultOutputFolder(const std::string& appFolder, const XdgUserDirLookup& xdgUserDir) {
  if (IsInstalledDataFolder(appFolder)) return (MusicFolder(xdgUserDir) + QStringLiteral("/Tavik/")).toStdString();
  std::string folder = appFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/output/";
}

// A folder that can be used yields an empty string; otherwise the result is one sentence for
// problem_. The checks run in order: empty, not absolute, an existing non-folder, creation, and
// access.
QString PrepareOutputFolderForUse(const QString& folder) {
  const QString trimmed = folder.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Please enter an output folder.");
  if (!QDir::isAbsolutePath(trimmed)) {
    return QStringLiteral("\"%1\" is not a full path (it must start with /).").arg(trimmed);
  }
  const std::filesystem::path path(trimmed.toStdString());
  std::error_code ec;
  // Errors from exists are not reported; a path that cannot be inspected simply counts as not
  // existing and goes on to creation.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) {
    return QStringLiteral("\"%1\" is a file, not a folder.").arg(trimmed);
  }
  if (!std::filesystem::is_directory(path, ec)) {
    // create_directories gets its own error code, so its reason is not overwritten by the
    // is_directory checks that share ec.
    std::error_code made;
    std::filesystem::create_directories(path, made);
    // Success is judged by the folder being there afterwards, not by the error code. If no error
    // code was set, a generic reason is used.
    if (!std::filesystem::is_directory(path, ec)) {
      const std::string reason = made ? made.message() : std::string("it could not be made");
      return QStringLiteral("The folder \"%1\" does not exist and cannot be made: %2.")
          .arg(trimmed, QString::fromStdString(reason));
    }
  }
  // The folder needs write permission to create files and search permission to open them by path.
  // errno is read at once, before anything can change it.
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    const int error = errno;
    return QStringLiteral("Files cannot be written into \"%1\": %2.").arg(trimmed, QString::fromLocal8Bit(std::strerror(error)));
  }
  return {};
}

}  // namespace tavik
