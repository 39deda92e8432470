#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing (Debian).
# Usage: tools/setup.sh [native|cross|kernel]...
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
want() { for p in "$@"; do have_pkg "$p" || need+=("$p"); done; }
want cmake ninja-build g++ gcc make libgtest-dev libgmock-dev googletest libbenchmark-dev clang-format ccache
for kind in "$@"; do
    case "$kind" in
        native) ;;
        cross) want g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user ;;
        kernel) want linux-headers-amd64 ;;
        *) echo "setup.sh: unknown kind $kind" >&2; exit 2 ;;
    esac
done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
