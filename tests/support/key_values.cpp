// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/key_values.h"

#include <sstream>

namespace tavik::test {

std::map<std::string, std::string> KeyValueLines(const std::string& text,
                                                 const std::function<std::string(std::string)>& key) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits, so "a=b=c" stores key "a" with value "b=c". Lines without '=' are
    // skipped, and a trailing '\r' stays in the value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    if (key) name = key(std::move(name));
    // operator[] overwrites, so the last line wins, also when `key` maps two names to one.
    values[name] = line.substr(eq + 1);
  }
  return values;
}

}  // namespace tavik::test
