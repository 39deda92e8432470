#!/usr/bin/env bash
# Builds kesagw and starts it on the stand-in board in a run directory of its own, holding the
# default configuration files and the stand-in board's module files; leaves the operator at the
# "GW> " prompt.
# Usage: tools/run.sh [run-dir] [kesagw arguments...]   (run-dir defaults to ./run of the repo)
# The board serial number is taken from TOLMEX_SN (default: a Gateway, KSGA2012); KESA_BUILD_DIR
# names another build directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run="${1:-$root/run}"
[ $# -gt 0 ] && shift

build="${KESA_BUILD_DIR:-$root/build}"
# Only what building and running need; the test tools are the test command's business.
"$root/tools/setup.sh" run
if [ "$build" = "$root/build" ]; then
    (cd "$root" && cmake --preset default >/dev/null)
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kesagw -j "$(nproc)"

mkdir -p "$run/config" "$run/root"
run="$(cd "$run" && pwd)"
# Default configuration files: the operator's edits in the run directory are kept.
for f in "$root"/gw/config/*; do
    [ -e "$run/config/$(basename "$f")" ] || cp "$f" "$run/config/"
done
# The stand-in board's module files: its /root is root/ of the run directory.
for m in pinwire.ko_v6 dev_kesa_int.ko; do
    [ -e "$run/root/$m" ] || echo "stand-in module" >"$run/root/$m"
done
# Copied under a name of its own and renamed into place: a kesagw still running from this
# directory keeps its program file, and the copy never meets "Text file busy".
cp "$build/gw/kesagw" "$run/.kesagw.$$"
mv -f "$run/.kesagw.$$" "$run/kesagw"

export TOLMEX_SN="${TOLMEX_SN:-KSGA2012}"
cd "$run"
exec "$run/kesagw" "$@"
