#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and apt-get update runs
# at most once, only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  # libraries
  zlib1g-dev libbz2-dev libpcre2-dev libmbedtls-dev
  libpng-dev libjpeg-dev libtiff-dev libopenjp2-7-dev
  libraw-dev  # the camera-RAW decoder
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # oracles, fixtures and peers used by the tests and benchmarks
  python3 bc tcl zip unzip tar openssl nettle-dev imagemagick python3-pil
  p7zip-full curl ca-certificates vsftpd tinyproxy util-linux iproute2 time
  python3-cryptography
  dcraw python3-tifffile  # camera-RAW tests: dcraw is the oracle, tifffile writes the DNG fixtures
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
  SUDO="sudo"
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
