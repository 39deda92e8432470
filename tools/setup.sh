#!/usr/bin/env bash
# Installs what is missing (Debian packages) for what is asked:
#   run     building and running kesagw: compiler, CMake, Ninja, ccache
#   native  that and the tests, benchmarks and formatting (GoogleTest, Google Benchmark,
#           clang-format)
#   cross   that and the ARMv7 cross build with qemu-arm
#   kernel  the kernel headers the module builds against
#   fuzz    that of run and clang with its sanitizer and libFuzzer runtimes (tools/fuzz.sh)
# ccache is among the build tools of "run": the build compiles through it where it is found, so
# a build made before it was installed would be made again, whole, by the next configure; with
# it there, tools/test.sh after tools/run.sh builds only what run.sh did not (the tests).
# Usage: tools/setup.sh [run|native|cross|kernel|fuzz]...   (no kind: native)
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
want() { for p in "$@"; do have_pkg "$p" || need+=("$p"); done; }
want_run() { want cmake ninja-build g++ gcc ccache; }
want_tests() { want_run; want make libgtest-dev libgmock-dev googletest libbenchmark-dev clang-format; }
[ $# -gt 0 ] || set -- native
for kind in "$@"; do
    case "$kind" in
        run) want_run ;;
        native) want_tests ;;
        cross) want_tests; want g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user ;;
        kernel) want linux-headers-amd64 ;;
        fuzz) want_run; want clang libclang-rt-14-dev ;;
        *) echo "setup.sh: unknown kind $kind" >&2; exit 2 ;;
    esac
done
[ ${#need[@]} -gt 0 ] || exit 0
# Each package once, in the order first asked for.
mapfile -t need < <(printf '%s\n' "${need[@]}" | awk '!seen[$0]++')
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=(sudo)
    else
        echo "setup.sh: missing packages, install them as root: apt-get install ${need[*]}" >&2
        exit 1
    fi
fi
if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup.sh: missing packages (Debian names): ${need[*]}; install them with your package manager" >&2
    exit 1
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
