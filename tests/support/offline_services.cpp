// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program starts with the online services (disc database, cover
// archive) pointed at a closed port of this machine, before main runs: a
// test that chooses a CD with the lookup on, or runs a program that does,
// can never go out. The child processes a test starts inherit this. Tests
// of the lookups point the services at their own local server afterwards.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kOffline = [] {
  setenv("TAVIK_MUSICBRAINZ_URL", "http://127.0.0.1:9", 1);
  setenv("TAVIK_COVERART_URL", "http://127.0.0.1:9", 1);
  setenv("TAVIK_ACCURATERIP_URL", "http://127.0.0.1:9", 1);
  return true;
}();

}  // namespace
