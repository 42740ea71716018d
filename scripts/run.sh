#!/usr/bin/env bash
# Installs what is missing, builds ORVALE and starts it on the embedded SQLite database.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target orvale program_files program_assets -j"$(nproc)"
exec "$root/build/program/orvale"
