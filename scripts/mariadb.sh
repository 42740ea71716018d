#!/usr/bin/env bash
# Starts or stops a private MariaDB server for the tests: its own data folder and socket under
# the build tree, no network port. Usage: mariadb.sh start|stop|resume BUILD_DIR
# (resume starts the server again on the data folder a stop left, as after a server restart).
set -euo pipefail
action="$1"
dir="$2/mariadb"
sock="$dir/mysqld.sock"
launch() {
    (mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --skip-networking \
        --pid-file="$dir/mysqld.pid" --user="$(id -un)" --innodb-buffer-pool-size=64M \
        --log-error="$dir/error.log" </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 1 100); do
        [ -S "$sock" ] && mariadb --no-defaults --socket="$sock" -u root -e "SELECT 1" >/dev/null 2>&1 && break
        sleep 0.2
    done
}
case "$action" in
start)
    rm -rf "$dir"
    mkdir -p "$dir/data"
    user="$(id -un)"
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
        --auth-root-authentication-method=socket >"$dir/install.log" 2>&1
    launch
    mariadb --no-defaults --socket="$sock" -u root <<SQL
CREATE DATABASE IF NOT EXISTS orvale_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'orvale'@'localhost' IDENTIFIED BY 'orvale-test';
GRANT ALL PRIVILEGES ON *.* TO 'orvale'@'localhost';
FLUSH PRIVILEGES;
SQL
    echo "$sock"
    ;;
resume)
    launch
    echo "$sock"
    ;;
stop)
    if [ -f "$dir/mysqld.pid" ]; then
        kill "$(cat "$dir/mysqld.pid")" 2>/dev/null || true
        for _ in $(seq 1 50); do [ -f "$dir/mysqld.pid" ] || break; sleep 0.2; done
    fi
    ;;
esac
