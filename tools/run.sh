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

# ---- What the run directory may hold --------------------------------------------------------
# The script and the programs it starts (as root on the board) run what the run directory holds,
# read their settings from it and write their files in it. So nothing in it may be another
# user's, or writable by others: a stranger who can write there could plant a program, a setting
# or a link that root then runs, reads or writes through. Such a directory, or a folder or file
# in it, is refused as ssh and sudo refuse such files, with a line saying what to change, before
# anything in it is touched. The folders above it must not let another user swap it either.
me="$(id -u)"
refuse_run() {
    echo "tools/run.sh: $1: refused, nothing in the run directory was touched: ${*:2}" >&2
    exit 1
}
# Owner, octal mode and kind of a name, the name itself (a link is not followed) or, with -L,
# what it names.
name_stat() {
    stat -c '%u %a %F' "$@" 2>/dev/null
}
# A name the script or the programs use: the user's own, and writable by no one else. A symbolic
# link must be the user's, and what it names the user's or root's, writable by no one else.
check_own() {
    local path="$1" uid mode kind
    read -r uid mode kind <<<"$(name_stat -- "$path")" || return 0
    [ -n "$uid" ] || return 0
    [ "$uid" = "$me" ] || refuse_run "$path" "it is not yours (owner $(id -nu "$uid" 2>/dev/null ||
        echo "$uid")); remove it, or run as its owner"
    if [ "$kind" = "symbolic link" ]; then
        read -r uid mode kind <<<"$(name_stat -L -- "$path")" || return 0
        [ -n "$uid" ] || return 0
        [ "$uid" = "$me" ] || [ "$uid" = 0 ] || refuse_run "$path" "it names $(readlink -f -- \
            "$path"), which is not yours; remove the link"
        path="$(readlink -f -- "$path")"
    fi
    (((8#$mode & 8#022) == 0)) || refuse_run "$path" "others can write it; take their write" \
        "permission away (chmod go-w $path)"
}
# The folders above the run directory: root's or the user's, and writable by others only when
# sticky (then no one else can move the run directory away and put his own in its place).
check_above() {
    local dir="$1" uid mode kind
    while [ "$dir" != / ]; do
        dir="$(dirname -- "$dir")"
        read -r uid mode kind <<<"$(name_stat -- "$dir")"
        [ "$uid" = "$me" ] || [ "$uid" = 0 ] || refuse_run "$1" "the folder $dir above it is" \
            "another user's; name a run directory under folders of yours or root's"
        (((8#$mode & 8#022) == 0 || (8#$mode & 8#1000) != 0)) || refuse_run "$1" "others can" \
            "write the folder $dir above it; take their write permission away (chmod go-w $dir)"
    done
}
check_run_dir() {
    local run="$1" sub entry
    check_above "$run"
    check_own "$run"
    for entry in "$run"/* "$run"/.[!.]* "$run"/..?*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        check_own "$entry"
    done
    for sub in config root; do
        [ -d "$run/$sub" ] || continue
        for entry in "$run/$sub"/* "$run/$sub"/.[!.]* "$run/$sub"/..?*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            check_own "$entry"
        done
    done
}
# Puts a new file at a name in the run directory: made under a name no one can foresee beside it
# and renamed into place, so that nothing planted at the name is ever opened or written through.
# The file's text comes from standard input; mode as given.
put_new() {
    local dest="$1" mode="$2" temp
    temp="$(mktemp "$(dirname -- "$dest")/.new.XXXXXX")"
    cat >"$temp"
    chmod "$mode" "$temp"
    mv -fT "$temp" "$dest"
}
# app's UDP port: app takes it before kesagw starts, so that DDC never speaks to another
# program on it.
app_port=50001
# Whether a UDP socket (of any process, or with a pid only of that process) is bound to port.
udp_bound() {
    local hex inodes fd
    hex="$(printf ':%04X ' "$1")"
    inodes="$(awk -v p="$hex" 'index($2 " ", p) { print $10 }' /proc/net/udp /proc/net/udp6 \
        2>/dev/null)"
    [ -n "$inodes" ] || return 1
    [ -n "${2:-}" ] || return 0
    for fd in /proc/"$2"/fd/*; do
        case " $(echo $inodes) " in
            *" $(readlink "$fd" 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p') "*) return 0 ;;
        esac
    done 2>/dev/null
    return 1
}
# ----------------------------------------------------------------------------------------------

mkdir -p "$run"
run="$(cd "$run" && pwd -P)"
check_run_dir "$run"
# What the script and the programs make in it is theirs alone to write.
umask 022
# One run a directory: a second one would rewrite the running one's files and programs. The lock
# is held by this script and the programs it starts (they inherit it) until the last of them ends.
# Readable by the user alone: no one else can open it to hold a lock on it.
umask 077
exec 9>>"$run/.run.lock"
umask 022
chmod 600 "$run/.run.lock"
if ! flock -n 9; then
    echo "tools/run.sh: $run is in use by another run (its kesagw or app still runs); nothing" \
        "was touched: stop that run first, or name another run directory" >&2
    exit 1
fi
mkdir -p "$run/config" "$run/root"
# Default configuration files: the operator's edits in the run directory are kept.
for f in "$root"/gw/config/*; do
    [ -e "$run/config/$(basename "$f")" ] || put_new "$run/config/$(basename "$f")" 644 <"$f"
done
# app's own settings: the TAP interface's address and the non-IP data sessions.
[ -e "$run/config/nidd.conf" ] || put_new "$run/config/nidd.conf" 644 <<'EOF'
proxy_ip=10.0.0.1
netmask_bit=24
pool_num=4
dev_port=5683
as_ip=10.0.0.1
as_port=20000
EOF
# The stand-in board's module files: its /root is root/ of the run directory.
for m in pinwire.ko_v6 dev_kesa_int.ko; do
    [ -e "$run/root/$m" ] || echo "stand-in module" | put_new "$run/root/$m" 644
done
# Copied under a name of their own and renamed into place: a program still running from this
# directory keeps its file, and the copy never meets "Text file busy".
for p in gw/kesagw app/app; do
    put_new "$run/$(basename "$p")" 755 <"$build/$p"
done

# app's console: its input a named pipe (write a line to it: "echo app > app_console.in"), held
# open here so that app never reads its end; its output a file.
fifo="$run/app_console.in"
fifo_dir="$(mktemp -d "$run/.app_console.XXXXXX")"
mkfifo -m 600 "$fifo_dir/in"
mv -fT "$fifo_dir/in" "$fifo"
rmdir "$fifo_dir"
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
# A port another program holds: DDC would speak to it as to app.
if udp_bound "$app_port"; then
    echo "tools/run.sh: UDP port $app_port, app's, is taken by another program, which DDC would" \
        "take for app: refused, nothing started; stop that program first" >&2
    exit 1
fi
(cd "$run" && exec "${app_cmd[@]}" <&3 >&5 2>&1 3>&- 5>&-) &
app_pid=$!
exec 5>&-
gw_pid=

stop() {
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
# kesagw starts only once app holds its port: had another program taken it since, app has
# ended, and the run with it.
for _ in $(seq 600); do
    ! kill -0 "$app_pid" 2>/dev/null || udp_bound "$app_port" "$app_pid" || {
        sleep 0.1
        continue
    }
    break
done
udp_bound "$app_port" "$app_pid" || {
    if kill -0 "$app_pid" 2>/dev/null; then
        echo "tools/run.sh: app did not take its UDP port $app_port (see app_console.txt; is" \
            "another program on it?): kesagw is not started" >&2
    else
        # A wrong setting of its config/nidd.conf, say: app said why on its console.
        wait "$app_pid" && app_status=0 || app_status=$?
        echo "tools/run.sh: app ended (status $app_status) before kesagw started; $console" \
            "says why: kesagw is not started" >&2
    fi
    exit 1
}
# A signal to the script goes on to kesagw, which stops as "quit" does; the script then ends
# with kesagw's status. (At a terminal Ctrl-C reaches both already; kesagw takes the first.)
# A signal asks app to end too (at a terminal Ctrl-C reaches it as well): its end is no surprise.
signalled=
forward() {
    signalled=1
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
set +e
# A trapped signal ends a wait early: wait again until kesagw itself has ended.
# app ending on its own ends the run too: DDC would otherwise serve whoever takes app's port.
while kill -0 "$gw_pid" 2>/dev/null; do
    wait -n "$gw_pid" "$app_pid"
    if [ -z "$signalled" ] && ! kill -0 "$app_pid" 2>/dev/null && kill -0 "$gw_pid" 2>/dev/null; then
        wait "$app_pid"
        echo "tools/run.sh: app ended (status $?) before it was asked to (see app_console.txt):" \
            "kesagw is stopped and the run ends" >&2
        exit 1
    fi
done
wait "$gw_pid"
status=$?
gw_pid=
exit "$status"
