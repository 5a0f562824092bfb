#!/usr/bin/env bash
# Installs what feldhell needs to build, test and run on Debian (run as root, or with sudo).
set -euo pipefail
packages=(build-essential cmake pkg-config git
  libsndfile1-dev libsoxr-dev libsdl2-dev libpng-dev libadplug-dev
  libx11-dev libxext-dev   # the window draws on the X server itself
  libhamlib-dev libhamlib-utils   # radio control; rigctld -m 1 is the tests' dummy radio
  googletest libgtest-dev libbenchmark-dev
  libfreetype-dev xfonts-base xfonts-terminus   # other senders' fonts for the reader's tests and corpus
  fonts-dejavu-core fonts-noto-mono   # other designs the reader's templates are made from
  xvfb xauth x11-utils imagemagick sox pulseaudio pulseaudio-utils
  python3   # the README's recording maker, run by the tests
  clang libclang-rt-dev llvm)   # the fuzz targets: clang, its libFuzzer and sanitizer run times, llvm-symbolizer
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
