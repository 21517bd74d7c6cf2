// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/log.h"
#include "core/settings_fields.h"
#include "platform/source_check.h"

namespace tavik {
namespace {

// Turns a QSettings status into the text the log lines below show; any status other than the two
// errors reads as "no error".
const char* StatusText(QSettings::Status status) {
  switch (status) {
    case QSettings::AccessError: return "access error";
    case QSettings::FormatError: return "not an INI file";
    default: return "no error";
  }
}

// A whole decimal number (an optional minus, digits only, at most 18 of
// them), or for flags also "true" / "false".
bool ParseValue(const QString& raw, bool isFlag, int64_t& value) {
  // Spaces around the value are ignored, so " 5 " reads as 5 and " TRUE" as a flag's 1.
  const QString text = raw.trimmed();
  if (isFlag) {
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
      value = 1;
      return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
      value = 0;
      return true;
    }
  }
  // A lone "-" or an empty text is refused here: its size is not larger than where the digits
  // start.
  const int digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
  // At most 18 digits keeps every accepted number inside the int64 range (its largest value has 19
  // digits), so toLongLong below cannot overflow; "-123" gives digitsFrom 1 and three digits.
  if (text.size() <= digitsFrom || text.size() - digitsFrom > 18) return false;
  for (int i = digitsFrom; i < text.size(); ++i) {
    // isDigit also accepts digits of other scripts, whose codes lie above '9'; together the two
    // tests leave only ASCII 0 to 9, so "+5" or "1e3" is refused.
    if (!text[i].isDigit() || text[i].unicode() > '9') return false;
  }
  bool ok = false;
  value = text.toLongLong(&ok);
  return ok;
}

}  // namespace

std::string SettingsFilePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME such as "conf" is ignored like an unset one; cleanPath then drops a
  // trailing '/' before the file name is added.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return (QDir::cleanPath(base) + QStringLiteral("/tavik/tavik.conf")).toStdString();
}

StoredSettings LoadSettingsFile(const std::string& path, const Settings& defaults) {
  StoredSettings out;
  out.settings = defaults;
  struct stat st {};
  // Only a missing file gives the defaults silently with fileFound false; any other stat failure
  // goes on to the open, which logs why.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return out;
  // Only a regular file is read, and it is read through the descriptor that
  // was checked: a FIFO put in its place would block the open for ever.
  std::string error;
  const int fd = OpenRegularForReading(path, false, error);
  if (fd < 0) {
    LogLine("settings: %s; using the defaults", error.c_str());
    return out;
  }
  out.fileFound = true;
  // QSettings takes a file name, so the descriptor already checked is named through /proc/self/fd,
  // and a file swapped in at `path` after the check is not the one read.
  const QString file = QStringLiteral("/proc/self/fd/%1").arg(fd);
  // Declared before `ini`, the closer is destroyed after it, so the descriptor stays open as long
  // as QSettings may read through it, on every return below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  QSettings ini(file, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) {
    LogLine("settings: cannot read %s (%s); using the defaults", path.c_str(), StatusText(ini.status()));
    return out;
  }
  for (const SettingsField& field : SettingsFields()) {
    const QString key = QString::fromLatin1(field.name);
    // A key the file lacks keeps its default without a word: a file saved by
    // an earlier version has none of the settings added since.
    if (!ini.contains(key)) continue;
    const QVariant raw = ini.value(key);
    int64_t value = 0;
    // Only text values are parsed; a value QSettings reads as a list (one with commas) is refused,
    // counted, and its field keeps the default.
    if (raw.typeId() != QMetaType::QString || !ParseValue(raw.toString(), field.isFlag, value) ||
        !field.Accepts(value)) {
      LogLine("settings: %s: %s = '%s' is not a valid value; it keeps its default", path.c_str(), field.name,
              qPrintable(raw.toString()));
      ++out.fieldsRejected;
      continue;
    }
    field.set(out.settings, value);
  }
  if (ini.contains(QLatin1String(kOutputFolderKey))) {
    const QVariant raw = ini.value(QLatin1String(kOutputFolderKey));
    QString folder = raw.typeId() == QMetaType::QString ? raw.toString() : QString();
    // An embedded NUL is refused: the folder would be cut short once used as a C string.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || folder.contains(QChar(0))) {
      LogLine("settings: %s: %s = '%s' is not an absolute folder; the default folder is used", path.c_str(),
              kOutputFolderKey, qPrintable(raw.toString()));
      ++out.fieldsRejected;
    } else {
      // The trailing '/' gives outputFolder the form StoredSettings promises.
      if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
      out.outputFolder = folder.toStdString();
    }
  }
  if (ini.contains(QLatin1String(kNamePatternKey))) {
    const QVariant raw = ini.value(QLatin1String(kNamePatternKey));
    const std::string pattern = raw.typeId() == QMetaType::QString ? raw.toString().toStdString() : std::string();
    std::string why;
    // `why` stays empty when the value is not text, and the log then says "not text".
    if (raw.typeId() != QMetaType::QString || !AcceptableNamePattern(pattern, why)) {
      LogLine("settings: %s: %s is not a usable pattern (%s); the files get the default names", path.c_str(),
              kNamePatternKey, why.empty() ? "not text" : why.c_str());
      ++out.fieldsRejected;
    } else {
      out.namePattern = pattern;
    }
  }
  return out;
}

bool AcceptableNamePattern(const std::string& pattern, std::string& why) {
  // The limit counts bytes, not characters.
  if (pattern.size() > kMaxNamePatternBytes) {
    why = "longer than " + std::to_string(kMaxNamePatternBytes) + " bytes";
    return false;
  }
  for (const char c : pattern) {
    // The cast keeps UTF-8 bytes of 0x80 and above from reading as negative and being refused; a
    // newline counts as a control character, so the pattern stays one line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      why = "it holds a control character";
      return false;
    }
  }
  const QByteArray bytes(pattern.data(), static_cast<qsizetype>(pattern.size()));
  // Decoding replaces invalid sequences, so re-encoding gives other bytes and the pattern is
  // refused.
  if (QString::fromUtf8(bytes).toUtf8() != bytes) {
    why = "it is not UTF-8 text";
    return false;
  }
  return true;
}

bool SaveSettingsFile(const std::string& path, const Settings& settings, const std::string& outputFolder,
                      const std::string& namePattern) {
  // Only a regular file (or none) is replaced: QSettings reads the old file
  // before it writes, and a FIFO would block that for ever.
  struct stat st {};
  // When stat fails (no file yet) the write goes ahead and QSettings creates the file.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogLine("settings: cannot write %s: it is no regular file; the settings are kept for this run only",
            path.c_str());
    return false;
  }
  const QString file = QString::fromStdString(path);
  QSettings ini(file, QSettings::IniFormat);
  for (const SettingsField& field : SettingsFields()) {
    ini.setValue(QString::fromLatin1(field.name), QString::number(field.get(settings)));
  }
  // With an empty folder the key is not set, so a folder the old file holds stays in it.
  if (!outputFolder.empty()) ini.setValue(QLatin1String(kOutputFolderKey), QString::fromStdString(outputFolder));
  ini.setValue(QLatin1String(kNamePatternKey), QString::fromStdString(namePattern));
  // sync writes the file now, so the status checked next reports the write itself.
  ini.sync();
  if (ini.status() != QSettings::NoError) {
    LogLine("settings: cannot write %s (%s); the settings are kept for this run only", path.c_str(),
            StatusText(ini.status()));
    return false;
  }
  return true;
}

}  // namespace tavik
