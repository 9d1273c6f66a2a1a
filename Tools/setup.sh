#!/usr/bin/env bash
# Installs every Debian package Velto builds, tests or runs with. This is the only
# place packages are listed: append here when a subsystem needs something new.
# Idempotent: apt is not touched when everything is already installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache mold pkg-config git
  # the written style and the fault checks (Tools/tidy.py runs on python3)
  clang-format clang-tidy python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # instruction counts beside the benchmarks' timings (callgrind and its client requests)
  valgrind
  # profiles of the server under the attack figures' floods (perf record)
  linux-perf
  # engine core
  libsparsehash-dev libssl-dev zlib1g-dev liblzma-dev libpng-dev
  # managed layer: mcs and the embeddable runtime
  mono-devel mono-mcs mono-runtime libmono-2.0-dev
  # OpenGL ES 1.1/2.0 through Mesa: EGL surfaceless (llvmpipe) and an SDL2 window
  libegl-dev libgles-dev libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri libsdl2-dev
  # the player's window-mode test runs under a virtual X server
  xvfb xauth
  # web requests
  libcurl4-openssl-dev ca-certificates
  # test certificates for the loopback HTTPS server
  openssl
  # physics, sound, networking kits
  libbullet-dev libopenal-dev libsndfile1-dev libenet-dev
  # the sound kit's decoders: tracker modules, MPEG audio and Ogg Vorbis
  libopenmpt-dev libmpg123-dev libvorbis-dev
  # shader-language front end
  flex bison
  # fonts baked by the data builder
  libfreetype-dev fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "setup: these packages are missing and we are not root: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
