#!/usr/bin/env bash
# Installs what is missing, builds ORVALE with its tests, starts a private MariaDB server for the
# MySQL tests and runs the whole test suite headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVALE_TEST_BUILD:-$root/build-test}"
"$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ORVALE_MYSQL_SOCKET
ORVALE_MYSQL_SOCKET="$("$root/scripts/mariadb.sh" start "$build" | tail -n 1)"
trap '"$root/scripts/mariadb.sh" stop "$build"' EXIT
export ORVALE_MYSQL_USER=orvale ORVALE_MYSQL_PASSWORD=orvale-test ORVALE_MYSQL_DATABASE=orvale_test

# The fuzz targets run first, so that the test runner's summary closes the output.
if [ -x "$root/scripts/fuzz.sh" ]; then
    "$root/scripts/fuzz.sh" "$build"
fi
cd "$build"
# Every test runs once: a failure fails the run. The event-road soak (label "soak") starts first, as
# the longest entry, so that the rest run beside it.
ctest --output-on-failure -j"$(nproc)" --timeout 600
