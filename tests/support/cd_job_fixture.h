// SPDX-License-Identifier: GPL-3.0-or-later
// For the tests that run the CD job on generated images: the shared PCM
// ring, an image written once per test suite, drive 0 pointed at an image,
// the items to rip, and a job run to its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "disc/cd_fixture.h"
#include "pipeline/cd_job.h"
#include "support/test_support.h"

namespace tavik::test {

// Allocates the PCM ring the CD jobs share, once per test program.
void AllocatePcmRing();

// For a suite's SetUpTestSuite: the ring, and `layout` written as
// disc.cue into `images`, a new folder kept until TearDownSuiteImage.
void SetUpSuiteImage(const CdLayout& layout, TempDir*& images);
void TearDownSuiteImage(TempDir*& images);

// The shared state as a fresh start leaves it, and no display to reach.
void ResetForCdTest();

// A CD job test's start: the ring, ResetForCdTest, and `outDir` as the
// output folder.
void StartCdJobTest(const std::filesystem::path& outDir);

// Drive 0 is the image `cue`, an audio CD, its table of contents read.
void SelectCdImage(const std::string& cue);

// Item i+1 gets formats[i]; every other item none.
void SetItemFormats(const std::vector<uint8_t>& formats);

// Every audio track of `layout` is ripped to WAV, every other track not.
void RipAudioTracksAsWav(const CdLayout& layout);

// `layout` written to `cue`, then SelectCdImage and RipAudioTracksAsWav.
void UseCdLayout(const CdLayout& layout, const std::filesystem::path& cue);

// Starts the job reporting to `progress` and waits for its thread to end
// (a test failure when it does not); how the job went.
CdJobSummary RunCdJobToEnd(Window* progress);

// A whole file as a string (empty when it cannot be read).
std::string ReadText(const std::filesystem::path& path);

}  // namespace tavik::test
