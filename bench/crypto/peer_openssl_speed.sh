#!/bin/sh
# Peer figures for bench_crypto_digest: OpenSSL's MD5, SHA-1, SHA-256 and
# SHA-512 over 1 MiB buffers, then (when the benchmark binary is built) ours
# from the same run, side by side in MB/s (10^6 bytes per second).
#
#   bench/crypto/peer_openssl_speed.sh [path/to/bench_crypto_digest]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bench="${1:-$here/../../build/release/bench/crypto/bench_crypto_digest}"

if ! command -v openssl >/dev/null 2>&1; then
  echo "openssl not installed" >&2
  exit 1
fi

peer="$(openssl speed -bytes 1048576 -seconds 1 md5 sha1 sha256 sha512 2>/dev/null)"
echo "$peer" | grep -E '^(type|md5|sha1|sha256|sha512) '

# openssl prints thousands of bytes per second ("123456.78k").
peer_rate() {
  echo "$peer" | awk -v alg="$1" '$1 == alg { v = $NF; sub(/k$/, "", v); printf "%.0f", v / 1000 }'
}

if [ -x "$bench" ]; then
  ours="$("$bench" --benchmark_filter='^BM_(Md5|Sha1|Sha256|Sha512)$' --benchmark_format=csv 2>/dev/null)"
  echo
  printf '%-8s %12s %12s\n' digest "ours MB/s" "openssl MB/s"
  for pair in Md5:md5 Sha1:sha1 Sha256:sha256 Sha512:sha512; do
    name="${pair%%:*}"; alg="${pair#*:}"
    rate="$(echo "$ours" | awk -F, -v n="\"BM_$name\"" '$1 == n { printf "%.0f", $6 / 1e6 }')"
    printf '%-8s %12s %12s\n' "$alg" "${rate:-?}" "$(peer_rate "$alg")"
  done
else
  echo "(build $bench with -DQV_BENCH=ON to compare)" >&2
fi
