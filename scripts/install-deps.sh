#!/usr/bin/env bash
# Installs the Debian packages Varnel needs to build, run and test.
# This is the one list of them. Quiet and quick when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  googletest
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  binutils-arm-none-eabi
  # C test programs for the debugger's tests (roms/c), with the C library of the toolchain.
  gcc-arm-none-eabi
  libnewlib-arm-none-eabi
  libpng-dev
  libunicorn-dev
  # The desktop program: Qt 6 Widgets with its OpenGL widget, and the font that stands in
  # for "Courier New".
  qt6-base-dev
  libqt6opengl6-dev
  fonts-liberation
  # Its sound: Qt Multimedia's QAudioSink. The library (libqt6multimedia6, a dependency)
  # plays through PulseAudio's client library, which reaches PulseAudio or PipeWire.
  qt6-multimedia-dev
  libpulse0
  # Frames straight into the window through X's shared-memory extension (libxcb).
  libxcb1-dev
  # Gamepads, through SDL's game-controller subsystem.
  libsdl2-dev
  # GUI tests run on a virtual display.
  xvfb
  xauth
  # xwininfo, with which scripts/measure-desktop.sh reads the title on the virtual display.
  x11-utils
  # The GDB stub's tests drive the real client.
  gdb-multiarch
  # Fuzzing with libFuzzer, and a real JSON parser for the runner's output in the tests.
  clang
  libclang-rt-14-dev
  nlohmann-json3-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Wait for a package lock another process holds instead of failing at once.
LOCK=(-o DPkg::Lock::Timeout=600)
"${SUDO[@]}" apt-get "${LOCK[@]}" update -qq
"${SUDO[@]}" apt-get "${LOCK[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
