#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the program.
# Idempotent: does nothing (and prints nothing) when all packages are present.
set -euo pipefail

# Extra package names given as arguments are installed too (the fuzz runner adds clang).
PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  # the code style check (tools/check-format.sh), which lists the tracked files with git
  clang-format git
  # libraries
  qt6-base-dev libqt6svg6 qt6-svg-dev libgl-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libsqlite3-dev sqlite3 zlib1g-dev libcurl4-openssl-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the yardstick of the tag reading bench (linked by that bench only)
  libtag1-dev
  # independent readers used to cross-check what we write
  python3 python3-mutagen ffmpeg libimage-exiftool-perl
  # an ext4 file system of a test's own on a loop device, and processes run as other users
  e2fsprogs mount util-linux
  # an exFAT file system of a test's own (user-space driver: the kernel may have no FAT driver)
  exfatprogs exfat-fuse fuse3
  # a developer program killed at a chosen write, as a reviewer kills it
  strace
  # the certificates of the web request tests' loopback TLS server
  openssl
  # the desktop's own trash tools, beside which the trash is tested (gio trash, gio list trash://)
  libglib2.0-bin gvfs gvfs-daemons dbus-daemon
  # encoders for the generated audio fixtures
  lame flac vorbis-tools opus-tools wavpack sox libsox-fmt-all speex musepack-tools eyed3 id3v2
  kid3-cli atomicparsley
  # the window: icon theme, a font for Chinese, Japanese and Korean tags, and a virtual display
  # with screenshots for checking it by eye
  breeze-icon-theme fonts-wqy-microhei xvfb xauth imagemagick xdotool x11-utils
  # the window manager's pings of bench_start_pinged
  libx11-dev
  # the word lists of the catalogue bench_window makes of a real vocabulary
  wamerican wngerman wfrench
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
