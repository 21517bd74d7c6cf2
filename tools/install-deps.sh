#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package the project needs to build, test and run.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential python3 cmake ninja-build pkg-config ccache clang libclang-rt-dev lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # tools/tidy.sh and .clang-format
  clang-tidy clang-format
  # engine libraries
  libcdio-dev libcdio-paranoia-dev libiso9660-dev
  liba52-0.7.4-dev libdca-dev libsoxr-dev
  libmp3lame-dev libmp3lame0 libvorbis-dev libogg-dev libtag1-dev
  libdvdread-dev
  # FLAC and Opus output, loudness measurement
  libflac-dev libopusenc-dev libebur128-dev
  # the disc id of an online lookup
  libdiscid-dev
  # GUI
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev libqt6svg6 qt6-base-dev-tools
  gstreamer1.0-plugins-good
  # DVD preview (libvlc; the video-output plugin draws into our window),
  # banner pictures
  libvlc-dev vlc-plugin-base vlc-plugin-video-output libgif-dev
  # installed copy: desktop entries, metainfo, the Debian package
  desktop-file-utils appstream dpkg-dev fakeroot groff-base lintian
  # the user's music folder for an installed copy's output
  xdg-user-dirs
  # fixtures, test oracles and benchmarks
  ffmpeg dvdauthor lsdvd libcdio-utils cd-paranoia genisoimage xorriso
  lame vorbis-tools hyperfine python3-mutagen zlib1g-dev
  xvfb xauth imagemagick
  flac opus-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
