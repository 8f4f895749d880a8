#!/usr/bin/env bash
# Installs the Debian packages QVScript needs, in two sets:
#   tools/setup.sh build   what building qvscript and running a script need
#   tools/setup.sh test    that and what the tests and benchmarks need (default)
# Idempotent: packages already present are left alone, and apt-get update runs
# at most once, only when something is missing. Services that test peers bring
# with them are left disabled and stopped: the tests start their own instances
# on the loopback device.
set -euo pipefail

BUILD_PACKAGES=(
  g++                  # the C++20 compiler
  cmake                # the build description
  ninja-build          # the build runner
  pkg-config           # finds libpcre2 and libopenjp2
  zlib1g-dev           # deflate: zip entries, PNG, compression builtins
  libbz2-dev           # bzip2: zip entries and compression builtins
  libpcre2-dev         # the regular expression builtins
  libmbedtls-dev       # TLS for https and the secure sockets
  libpng-dev           # PNG images
  libjpeg-dev          # JPEG images
  libtiff-dev          # TIFF images
  libopenjp2-7-dev     # JPEG 2000 images
  libraw-dev           # camera RAW images
)

TEST_PACKAGES=(
  clang                # builds the libFuzzer targets of the fuzz tests
  libclang-rt-14-dev   # libFuzzer and the sanitizer runtimes for clang
  lld                  # links the sanitizer tree's test programs (faster than ld)
  libgtest-dev         # the unit tests
  libgmock-dev         # matchers of the unit tests
  libbenchmark-dev     # the kernel benchmarks
  python3              # test runners, peers and oracles; the benchmarks' CPython
  python3-pil          # image oracle of the image tests
  python3-cryptography # cipher and TLS oracle of the crypto and network tests
  python3-tifffile     # writes the DNG fixtures of the camera RAW tests
  dcraw                # camera RAW oracle
  bc                   # arbitrary precision oracle and benchmark peer
  tcl                  # benchmark peer
  lua5.4               # benchmark peer
  zip                  # makes zip fixtures
  unzip                # checks the zip archives qvscript writes
  tar                  # makes and checks tar fixtures
  p7zip-full           # makes 7z and split archive fixtures
  openssl              # makes the test CA and certificates; cipher oracle
  nettle-dev           # cipher oracle built by the crypto tests
  imagemagick          # makes and checks image fixtures (convert-im6.q16)
  curl                 # checks the network peers
  ca-certificates      # the default CA file of the https client
  vsftpd               # FTP peer, started by the tests on loopback
  tinyproxy            # HTTP proxy peer, started by the tests on loopback
  util-linux           # unshare: a private network namespace for the peers
  iproute2             # brings up loopback inside that namespace
  time                 # peak memory of the heavy benchmarks
  valgrind             # callgrind profiles of the script workloads (bench/scripts/profile.py)
)

# Packages whose Debian install enables and starts a system service.
SERVICES=(vsftpd tinyproxy)

case "${1:-test}" in
  build) PACKAGES=("${BUILD_PACKAGES[@]}") ;;
  test) PACKAGES=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: tools/setup.sh [build|test]" >&2
    exit 2
    ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# The services among the missing packages: installed without being started,
# then disabled (for systemd and for the init scripts alike) and stopped.
new_services=()
for s in "${SERVICES[@]}"; do
  for p in "${missing[@]}"; do
    [ "$p" = "$s" ] && new_services+=("$s")
  done
done
policy_made=""
if [ ${#new_services[@]} -gt 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  # invoke-rc.d and deb-systemd-invoke start nothing while this says 101.
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  policy_made=1
fi
remove_policy() { if [ -n "$policy_made" ]; then $SUDO rm -f /usr/sbin/policy-rc.d; fi; }
trap remove_policy EXIT

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

for s in "${new_services[@]}"; do
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now "$s" >/dev/null 2>&1 || true
  else
    # No systemd running: stop through the init script, remove the boot-time
    # links, and the systemd unit's link for a later boot with systemd.
    $SUDO service "$s" stop >/dev/null 2>&1 || true
    $SUDO update-rc.d "$s" disable >/dev/null 2>&1 || true
    if command -v systemctl >/dev/null; then
      $SUDO systemctl disable "$s" >/dev/null 2>&1 || true
    fi
  fi
  echo "setup: the $s service is disabled and stopped (the tests start their own)"
done
