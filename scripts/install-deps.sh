#!/usr/bin/env bash
# Installs what building, running and testing ORVALE needs on Debian 12 (only what is missing).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-serialport-dev qt6-multimedia-dev
    qt6-image-formats-plugins
    libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc libgl1-mesa-dev
    # SQL Server (DBType 1) goes through ODBC: the FreeTDS driver, registered as "FreeTDS"
    unixodbc tdsodbc
    libsodium-dev
    fonts-noto-cjk fonts-dejavu-core
)
if [ "${1:-}" = "--tests" ]; then
    # libsqlite3-dev: a records test reads SQLite's statement counters through the driver's handle
    packages+=(mariadb-server mariadb-client clang libsqlite3-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
