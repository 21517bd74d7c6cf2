// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/cli_run.h"
#include "support/key_values.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace tavik::test {
namespace {

class EmptyConfigFolder : public ::testing::Environment {
 public:
  // Overwrite flag 1 replaces any value already set; the folder lives as long as this environment
  // object, which gtest holds once it is added.
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1); }

 private:
  TempDir dir_;
};

}  // namespace

bool UseEmptyConfigFolder() {
  ::testing::AddGlobalTestEnvironment(new EmptyConfigFolder);
  // Returning a value lets a namespace-scope bool call this during static initialisation.
  return true;
}

std::string MakeCdImage(const TempDir& dir, const std::string& name, const std::vector<std::string>& options,
                        const std::vector<std::string>& lengths) {
  const std::string cue = (dir / (name + ".cue")).string();
  // The argument order is the interpreter, the script, each option, the CUE path, then each
  // length: options {"a"} and lengths {"100", "50"} give python3 script a dir/name.cue 100 50.
  std::vector<std::string> argv = {"python3", std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(cue);
  argv.insert(argv.end(), lengths.begin(), lengths.end());
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return cue;
}

std::map<std::string, std::string> FfprobeValues(const std::vector<std::string>& query,
                                                 const std::filesystem::path& file, ProbeKeys keys) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  argv.insert(argv.end(), query.begin(), query.end());
  argv.insert(argv.end(), {"-of", "default=nw=1", file.string()});
  const CommandResult r = RunCommand(argv);
  auto values = KeyValueLines(r.out, [keys](std::string key) {
    // rfind at position 0 is a prefix test, so "TAG:" is cut only at the start: "TAG:Title" with
    // both settings becomes "title".
    if (keys.dropTagPrefix && key.rfind("TAG:", 0) == 0) key = key.substr(4);
    if (keys.lowerCase) {
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
  });
  // Set after parsing, so it replaces any "exit" key ffprobe printed.
  values["exit"] = std::to_string(r.exitCode);
  return values;
}

bool ReadUntil(int fd, const std::string& needle, std::string& text) {
  char buf[512];
  ssize_t n;
  // The whole of `text` is searched each time, so a needle already present needs no read, and one
  // split across two reads is still found.
  while (text.find(needle) == std::string::npos) {
    // End of stream (0) and a read error (-1) both stop with false; `text` keeps whatever was
    // read.
    if ((n = read(fd, buf, sizeof buf)) <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void ReadToEnd(int fd, std::string& text) {
  char buf[512];
  // Stops at end of stream or on a read error alike, appending only what was read.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
}

}  // namespace tavik::test
