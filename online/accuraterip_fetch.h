// SPDX-License-Identifier: GPL-3.0-or-later
// The AccurateRip database over HTTP, for the engine's check after a CD rip
// (pipeline/accuraterip_db.h): an entry is fetched from
// <base><entry path>, base from TAVIK_ACCURATERIP_URL or
// http://www.accuraterip.com/accuraterip, and kept in the user's cache
// folder. A cached entry younger than kAccurateRipCacheDays is used without
// a request (the database only grows; a week-old entry still proves a rip,
// only its confidence may have risen since); an older one is fetched again.
// Only entries that can be read are cached; "not in the database" is not
// (the disc may be submitted tomorrow).
#pragma once

#include <string>

#include "pipeline/accuraterip_db.h"

namespace tavik::online {

inline constexpr int kAccurateRipCacheDays = 7;
inline constexpr int kAccurateRipTimeoutMs = 10000;

// $XDG_CACHE_HOME/tavik/accuraterip, or ~/.cache/tavik/accuraterip (not
// created here).
std::string AccurateRipCacheFolder();

// Brings the entry at entryPath ("/9/1/4/dBAR-….bin"; any other form is
// refused without a request): from the cache, else over HTTP (a 404 is
// kNotFound; no answer, another status, or a reply that cannot be read is
// kFailed with one sentence). Needs a QCoreApplication; blocks the calling
// thread for at most timeoutMs.
AccurateRipFetch FetchAccurateRipEntry(const std::string& entryPath, int timeoutMs = kAccurateRipTimeoutMs);

// Makes FetchAccurateRipEntry the engine's fetcher. The front ends call it
// at start (the GUI) or before a CD job that checks (tavik-rip).
void UseOnlineAccurateRip();

}  // namespace tavik::online
