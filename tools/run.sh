#!/usr/bin/env bash
# Builds kesagw and app and starts them on the stand-in board in a run directory of its own,
# holding the default configuration files and the stand-in board's module files, with simulated
# devices on the stand-in board's air in kesagw's process; leaves the operator at the "GW> "
# prompt. app runs beside kesagw in the same directory (its console output in app_console.txt,
# its console input the named pipe app_console.in) and is stopped when kesagw quits.
# A run directory in use by another run is refused before anything in it is touched. The script
# ends with kesagw's status; a signal to it stops kesagw as "quit" does.
# Usage: tools/run.sh [-n DEVICES] [run-dir] [kesagw arguments...]
#   (run-dir defaults to ./run of the repo; DEVICES 0 to 256, the most kesagw puts on the
#   stand-in board's air, defaults to KESA_AIR_DEVICES, else 4; 0: no device)
# The board serial number is taken from TOLMEX_SN (default: a Gateway, KSGA2012); KESA_BUILD_DIR
# names another build directory, and with KESA_RUN_PREBUILT=1 its programs are run as they are
# (nothing is installed or built); KESA_RUN_EMULATOR names the words that run them on this host
# (a cross build's emulator, such as qemu-arm with its options). CMAKE_BUILD_PARALLEL_LEVEL names
# the build's jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The most devices kesagw puts on the stand-in board's air.
max_devices=256
usage() {
    echo "usage: tools/run.sh [-n DEVICES] [run-dir] [kesagw arguments...]"
    echo "  -n DEVICES  simulated devices on the stand-in board's air, 0 to $max_devices"
    echo "              (default KESA_AIR_DEVICES, else 4); the shipped resource map serves"
    echo "              24 at once in IoT mode, 18 in metering mode: the start says so, and the"
    echo "              others are refused until one leaves"
    echo "  run-dir     the run directory (default run/ of the repo)"
}
wrong() {
    usage >&2
    exit 2
}
devices="${KESA_AIR_DEVICES:-4}"
while [ $# -gt 0 ]; do
    case "$1" in
        -n | --devices)
            [ $# -ge 2 ] || wrong
            devices="$2"
            shift 2
            ;;
        --devices=*)
            devices="${1#--devices=}"
            shift
            ;;
        -h | --help)
            usage
            exit 0
            ;;
        *) break ;;
    esac
done
[[ "$devices" =~ ^[0-9]{1,3}$ ]] && [ "$((10#$devices))" -le "$max_devices" ] || wrong

run="${1:-$root/run}"
[ $# -gt 0 ] && shift

build="${KESA_BUILD_DIR:-$root/build}"
if [ "${KESA_RUN_PREBUILT:-0}" != 1 ]; then
    # Only what building and running need; the test tools are the test command's business.
    "$root/tools/setup.sh" run
    if [ "$build" = "$root/build" ]; then
        (cd "$root" && cmake --preset default >/dev/null)
    else
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" --target kesagw app -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fi

mkdir -p "$run"
run="$(cd "$run" && pwd)"
# One run a directory: a second one would rewrite the running one's files and programs. The lock
# is held by this script and the programs it starts (they inherit it) until the last of them ends.
exec 9>>"$run/.run.lock"
if ! flock -n 9; then
    echo "tools/run.sh: $run is in use by another run (its kesagw or app still runs); nothing" \
        "was touched: stop that run first, or name another run directory" >&2
    exit 1
fi
mkdir -p "$run/config" "$run/root"
# Default configuration files: the operator's edits in the run directory are kept.
for f in "$root"/gw/config/*; do
    [ -e "$run/config/$(basename "$f")" ] || cp "$f" "$run/config/"
done
# app's own settings: the TAP interface's address and the non-IP data sessions.
[ -e "$run/config/nidd.conf" ] || cat >"$run/config/nidd.conf" <<'EOF'
proxy_ip=10.0.0.1
netmask_bit=24
pool_num=4
dev_port=5683
as_ip=10.0.0.1
as_port=20000
EOF
# The stand-in board's module files: its /root is root/ of the run directory.
for m in pinwire.ko_v6 dev_kesa_int.ko; do
    [ -e "$run/root/$m" ] || echo "stand-in module" >"$run/root/$m"
done
# Copied under a name of their own and renamed into place: a program still running from this
# directory keeps its file, and the copy never meets "Text file busy".
for p in gw/kesagw app/app; do
    name="$(basename "$p")"
    cp "$build/$p" "$run/.$name.$$"
    mv -f "$run/.$name.$$" "$run/$name"
done

# app's console: its input a named pipe (write a line to it: "echo app > app_console.in"), held
# open here so that app never reads its end; its output a file.
fifo="$run/app_console.in"
[ -p "$fifo" ] || {
    rm -f "$fifo"
    mkfifo "$fifo"
}
exec 3<>"$fifo"
# Both programs end with the script however it ends, killed or not: each gets SIGTERM when the
# script is gone.
guard=()
if command -v setpriv >/dev/null && setpriv --help 2>/dev/null | grep -q pdeathsig; then
    guard=(setpriv --pdeathsig TERM)
fi
# Nothing on the host is touched: run by root, app has no capabilities, so it cannot create
# tun1 and says so, as for any other user.
app_cmd=("${guard[@]}")
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    [ ${#app_cmd[@]} -gt 0 ] || app_cmd=(setpriv)
    app_cmd+=(--bounding-set -all --inh-caps -all)
fi
[ ${#app_cmd[@]} -eq 0 ] || app_cmd+=(--)
# A cross build's programs run through its emulator.
emu=()
[ -z "${KESA_RUN_EMULATOR:-}" ] || read -r -a emu <<<"$KESA_RUN_EMULATOR"
app_cmd+=("${emu[@]}" "$run/app")
# app's console output goes to a new file made in a directory of the script's own and renamed into
# place, so that it is never opened through a symbolic link planted at its name (nor anything
# else planted there written): what is there and is not a regular file is refused, and app's
# output is then not kept.
console="$run/app_console.txt"
if [ -L "$console" ] || { [ -e "$console" ] && [ ! -f "$console" ]; }; then
    echo "tools/run.sh: $console is a symbolic link or not a regular file: refused, app's" \
        "console output is not kept" >&2
    exec 5>/dev/null
else
    own="$(mktemp -d "$run/.app_console.XXXXXX")"
    exec 5>"$own/app_console.txt"
    mv -fT "$own/app_console.txt" "$console"
    rmdir "$own"
fi
(cd "$run" && exec "${app_cmd[@]}" <&3 >&5 2>&1 3>&- 5>&-) &
app_pid=$!
exec 5>&-
gw_pid=

watch_pid=
stop() {
    [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
    if [ -n "$gw_pid" ] && kill -0 "$gw_pid" 2>/dev/null; then
        kill "$gw_pid" 2>/dev/null || true
        wait "$gw_pid" 2>/dev/null || true
    fi
    if kill -0 "$app_pid" 2>/dev/null; then
        echo quit >&3 || true
        for _ in $(seq 50); do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$app_pid" 2>/dev/null || true
    fi
    wait "$app_pid" 2>/dev/null || true
}
trap stop EXIT
# A signal to the script goes on to kesagw, which stops as "quit" does; the script then ends
# with kesagw's status. (At a terminal Ctrl-C reaches both already; kesagw takes the first.)
forward() {
    [ -z "$gw_pid" ] || kill -s "$1" "$gw_pid" 2>/dev/null || true
}
trap 'forward HUP' HUP
trap 'forward INT' INT
trap 'forward TERM' TERM

export TOLMEX_SN="${TOLMEX_SN:-KSGA2012}"
export KESA_AIR_DEVICES="$devices"
cd "$run"
# kesagw reads the script's standard input (the operator's console) while the script waits for
# it, so that a signal to the script also ends kesagw.
exec 4<&0
[ ${#guard[@]} -eq 0 ] || guard+=(--)
"${guard[@]}" "${emu[@]}" "$run/kesagw" "$@" <&4 3>&- 4>&- &
gw_pid=$!
# app ending while kesagw runs (a wrong setting of its config/nidd.conf, say) is said at once:
# kesagw would run on without it, silently.
(
    while kill -0 "$app_pid" 2>/dev/null; do sleep 1; done
    kill -0 "$gw_pid" 2>/dev/null &&
        echo "tools/run.sh: app has ended while kesagw runs; its console output" \
            "($console) says why" >&2
) 3>&- 4>&- 9>&- </dev/null &
watch_pid=$!
set +e
# A trapped signal ends a wait early: wait again until kesagw itself has ended.
while kill -0 "$gw_pid" 2>/dev/null; do
    wait "$gw_pid"
done
wait "$gw_pid"
status=$?
gw_pid=
exit "$status"
