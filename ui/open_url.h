// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a web address in the user's browser.
//
// The address is only ever handed over as one argument of a started
// program (the desktop's opener, xdg-open, or the browser named by
// $BROWSER): it never passes through a shell or a command line, so nothing
// in it can run anything.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QUrl;

namespace tavik {

// Results: above 32 is success.
inline constexpr int kOpenUrlDone = 42;
inline constexpr int kOpenUrlNoProgram = 31;   // nothing on this system opens web addresses
inline constexpr int kOpenUrlStartFailed = 2;  // the browser could not be started

// The system services OpenUrl uses; replaceable for tests.
struct UrlOpeners {
  std::function<bool(const QUrl&)> desktop;                        // the desktop's opener
  std::function<QString(const QString&)> findProgram;              // full path, empty when absent
  std::function<QByteArray(const char*)> environment;              // a variable's value
  std::function<bool(const QString&, const QStringList&)> start;   // start detached, no shell
  static UrlOpeners System();
};

// Tries the desktop's opener, then xdg-open, then each browser of $BROWSER
// (a colon-separated list; "%s" in an entry stands for the address, else the
// address is added as the last argument). `showCommand` is accepted for the
// callers' sake; there is nothing to show.
int OpenUrl(const std::string& address, int showCommand = 1);
int OpenUrl(const std::string& address, int showCommand, const UrlOpeners& openers);

}  // namespace tavik
