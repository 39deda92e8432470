# The steps both module tests in a real kernel share (tools/vm-module-test.sh for x86-64,
# tools/vm-module-test-armv7.sh for ARMv7), sourced by them from the repository's top.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update() {
    if [ "$apt_updated" -eq 0 ]; then
        as_root apt-get update -qq
        apt_updated=1
    fi
}
apt_install() {
    apt_update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# vm_check_vermagic MODULE KVER: fails unless the module is built for the kernel booted.
vm_check_vermagic() {
    local vermagic
    vermagic="$(grep -a -o 'vermagic=[^ ]*' "$1" | head -n 1 | cut -d= -f2 || true)"
    if [ "$vermagic" != "$2" ]; then
        echo "FAIL: $1 is built for '$vermagic', the VM boots $2"
        exit 1
    fi
}

# vm_pack_initramfs WORK CC BUSYBOX MODULE: the initramfs with the module, a static busybox,
# the probe built by CC and the test's init, as WORK/initramfs.cpio.gz.
vm_pack_initramfs() {
    local work="$1" cc="$2" busybox="$3" module="$4"
    rm -rf "$work/initramfs"
    mkdir -p "$work/initramfs/bin"
    "$cc" -static -O2 -Wall -Wextra -Werror -I"$root/pinwire" \
        -o "$work/initramfs/bin/pinwire_probe" "$root/pinwire/tests/vm/pinwire_probe.c"
    cp "$busybox" "$work/initramfs/bin/busybox"
    cp "$module" "$work/initramfs/pinwire.ko"
    cp "$root/pinwire/tests/vm/init.sh" "$work/initramfs/init"
    chmod 0755 "$work/initramfs/init"
    (cd "$work/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.cpio.gz"
}

# vm_check_console LOG FAULTS [CHECK...]: reads the VM's console: every check in it passed,
# each extra CHECK (a line the console must hold, then what it means) found, and no line of
# the kernel log matching FAULTS (an extended regular expression). Prints the console and
# exits 1 on a failure.
vm_check_console() {
    local log="$1" faults_re="$2"
    shift 2
    local status=0
    fail() {
        echo "FAIL: $*"
        status=1
    }
    tr -d '\r' < "$log" > "$log.txt"
    grep '^vmtest:\|^probe:' "$log.txt" || true
    grep -q '^vmtest: done' "$log.txt" || fail "the VM did not finish its checks"
    grep -q '^vmtest: FAIL\|^probe: FAIL' "$log.txt" && fail "a check in the VM failed"
    while [ $# -ge 2 ]; do
        grep -q "$1" "$log.txt" || fail "$2"
        shift 2
    done
    [ "$(grep -c '^probe: ok' "$log.txt")" -eq 3 ] || fail "the probe did not pass every run"
    local faults
    faults="$(grep -E "$faults_re" "$log.txt" || true)"
    if [ -n "$faults" ]; then
        echo "$faults"
        fail "the kernel log reports a fault"
    fi
    if [ "$status" -ne 0 ]; then
        echo "---- console ----"
        cat "$log.txt"
        exit 1
    fi
}
