#!/usr/bin/env bash
# Builds the libFuzzer targets of the controller frames with clang and runs each for a short,
# bounded time. Usage: scripts/fuzz.sh <build dir> [seconds per target, default 25]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: fuzz.sh <build dir> [seconds]}"
seconds="${2:-25}"
out="$build/fuzz"
mkdir -p "$out"
cxx="$(command -v clang++ || true)"
if [ -z "$cxx" ]; then
    echo "fuzz.sh: clang++ not found (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
fi

"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
    "$root/tests/fuzz/fuzz_reply.cpp" "$root/comm/Frame.cpp" -o "$out/fuzz_reply"

corpus="$out/corpus-reply"
mkdir -p "$corpus"
# A few well-formed and broken replies to start from.
printf '\x00\x03001IE20200929140500100000\x04D915\r' >"$corpus/status"
printf '\x03\x03001A\x04ABCD\r' >"$corpus/short"
printf '\x05zz\x03001IE2020\r0929\x04FFFF\r' >"$corpus/noise"

echo "fuzz_reply: $seconds s"
"$out/fuzz_reply" "$corpus" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$out/" 2>"$out/fuzz_reply.log" || {
    tail -n 40 "$out/fuzz_reply.log" >&2
    exit 1
}
grep -E "stat::number_of_executed_units|Done" "$out/fuzz_reply.log" || true
