// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/open_url.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tavik {

// Binds each hook to the real service: the desktop opener, a PATH search, the process environment
// and a detached start.
UrlOpeners UrlOpeners::System() {
  UrlOpeners o;
  o.desktop = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  o.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
  o.environment = [](const char* name) { return qgetenv(name); };
  o.start = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
  return o;
}

int OpenUrl(const std::string& address, int showCommand) {
  return OpenUrl(address, showCommand, UrlOpeners::System());
}

int OpenUrl(const std::string& address, int /*showCommand*/, const UrlOpeners& openers) {
  const QString text = QString::fromStdString(address);
  const QUrl url(text, QUrl::TolerantMode);
  // An address QUrl cannot parse skips the desktop opener and goes on to xdg-open.
  if (url.isValid() && openers.desktop && openers.desktop(url)) return kOpenUrlDone;

  // `result` becomes kOpenUrlStartFailed once some program was found but would not start. It stays
  // kOpenUrlNoProgram when none was found: with no xdg-open and an empty $BROWSER the call returns
  // 31.
  int result = kOpenUrlNoProgram;
  const QString xdgOpen = openers.findProgram(QStringLiteral("xdg-open"));
  if (!xdgOpen.isEmpty()) {
    if (openers.start(xdgOpen, {text})) return kOpenUrlDone;
    result = kOpenUrlStartFailed;
  }

  // $BROWSER: "prog[ args][:prog2 ...]". The entry is the user's own
  // setting and is split into words; the address is only ever one word.
  const QString browsers = QString::fromLocal8Bit(openers.environment("BROWSER"));
  // Empty entries, such as the gap in "a::b", are skipped.
  for (const QString& entry : browsers.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    QStringList words = QProcess::splitCommand(entry);
    if (words.isEmpty()) continue;
    // The first word is looked up as a program. An entry whose program is not found is skipped and
    // leaves `result` unchanged.
    const QString program = openers.findProgram(words.takeFirst());
    if (program.isEmpty()) continue;
    bool placed = false;
    for (QString& w : words) {
      // Every "%s" in every word is replaced, so "prog --url=%s" gets the address inside that one
      // word.
      if (w.contains(QLatin1String("%s"))) {
        w.replace(QLatin1String("%s"), text);
        placed = true;
      }
    }
    if (!placed) words << text;
    if (openers.start(program, words)) return kOpenUrlDone;
    result = kOpenUrlStartFailed;
  }
  return result;
}

}  // namespace tavik
