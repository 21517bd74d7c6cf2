// SPDX-License-Identifier: GPL-3.0-or-later
// "key=value" lines, as ffprobe's default writer and the tests' python
// scripts print them, read into a map.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tavik::test {

// Every line of `text` with an '=' (the first one splits key and value);
// `key`, when given, rewrites each key before it is stored. A later line
// wins over an earlier one with the same key.
std::map<std::string, std::string> KeyValueLines(const std::string& text,
                                                 const std::function<std::string(std::string)>& key = nullptr);

}  // namespace tavik::test
