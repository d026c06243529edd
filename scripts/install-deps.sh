#!/usr/bin/env bash
# Installs what building, running and testing Lumora needs on Debian 12.
# Does nothing when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
  qt6-translations-l10n
  libsqlite3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk fonts-ipafont-gothic fontconfig
  xvfb xdotool imagemagick xdg-utils
  genisoimage xorriso libisofs-dev fpart locales python3
  clang-tidy clang-format
  # The window bench through an X server (bench/window/run-x.sh).
  openbox libx11-dev libxtst-dev libxfixes-dev
  # Icons, the install checks and the Debian package.
  desktop-file-utils appstream dpkg-dev librsvg2-bin man-db
  # The Windows cross-build and its tests under Wine (64-bit only), and its
  # installer.
  g++-mingw-w64-x86-64-posix wine wine64 nsis
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
