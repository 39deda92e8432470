#!/usr/bin/env bash
# Builds the pinwire kernel module against the installed kernel headers, out of tree, in a
# copy of its sources: tools/build-module.sh [build-dir] [headers-dir]. Without a headers
# directory the first installed one is taken. Headers of a 32-bit ARM kernel (CONFIG_ARM in
# their .config) build it with the ARM cross compiler. Compile only: tools/vm-module-test.sh
# and tools/vm-module-test-armv7.sh load it.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-module}"

find_headers() {
    local d
    for d in /usr/src/linux-headers-*-amd64 /usr/src/linux-headers-*-armmp /usr/src/linux-headers-*; do
        if [ -f "$d/Makefile" ] && [ -d "$d/include" ]; then
            echo "$d"
            return 0
        fi
    done
    return 1
}

headers="${2:-}"
[ -n "$headers" ] || headers="$(find_headers || true)"
if [ -z "$headers" ]; then
    echo "kernel headers missing: installing linux-headers-amd64"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    $sudo_cmd apt-get install -y linux-headers-amd64
    headers="$(find_headers)"
fi
echo "kernel headers: $headers"

rm -rf "$out/pinwire"
mkdir -p "$out/pinwire"
cp pinwire/Kbuild pinwire/pinwire.c pinwire/pinwire_ioctl.h "$out/pinwire/"
cross=()
if grep -q '^CONFIG_ARM=y' "$headers/.config" 2> /dev/null; then
    cross=(ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-)
    echo "cross-built for ARM"
fi
make -C "$headers" M="$(cd "$out/pinwire" && pwd)" "${cross[@]}" modules
ls -l "$out/pinwire/pinwire.ko"
