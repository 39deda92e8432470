#!/bin/busybox sh
# shellcheck shell=dash
# First process of the module test VM: loads and unloads pinwire.ko three times (fixed major,
# dynamic major, fixed major again), runs the probe against each load, prints the kernel log
# and powers off. Each result is a console line starting "vmtest:".
# With vmtest_major_taken=1 on the kernel's command line (it reaches init as its environment)
# the fixed major, 241, is held by another driver of the kernel: a load asking for it must be
# refused and leave nothing behind, and the three loads ask for a dynamic major instead.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

ok() { echo "vmtest: ok $*"; }
fail() { echo "vmtest: FAIL $*"; }

major_of() { awk '$2 == "GPIO_QSPI_DRV" { print $1 }' /proc/devices; }

# cycle ARGS PROBE-ARGS: load with ARGS, check the major, probe, unload, check it is gone.
# Fails when the load failed: a load that died in its init blocks every later one. ARGS and
# PROBE-ARGS are split into words, and may be empty.
# shellcheck disable=SC2086
cycle() {
    args="$1"
    probe="$2"
    if insmod /pinwire.ko $args; then ok "insmod $args"; else
        fail "insmod $args"
        return 1
    fi
    major="$(major_of)"
    case "$args" in
        major=0)
            if [ -n "$major" ] && [ "$major" != 241 ]; then ok "dynamic major $major"; else
                fail "dynamic major '$major'"
            fi
            ;;
        *)
            if [ "$major" = 241 ]; then ok "major 241"; else fail "major '$major', not 241"; fi
            ;;
    esac
    rm -f /dev/gpio_qspi_dev
    mknod /dev/gpio_qspi_dev c "${major:-241}" 0
    /bin/pinwire_probe $probe /dev/gpio_qspi_dev || fail "probe $args"
    if rmmod pinwire; then ok "rmmod"; else fail "rmmod after insmod $args"; fi
    if [ -z "$(major_of)" ]; then ok "device gone"; else fail "device left after rmmod"; fi
}

# The refused load: its failure undoes the steps of the load done so far.
refused() {
    if insmod /pinwire.ko 2> /dev/null; then
        fail "insmod with major 241 taken"
        rmmod pinwire
        return 1
    fi
    ok "insmod refused with major 241 taken"
    if [ -z "$(major_of)" ]; then ok "nothing left"; else fail "device left after a refused load"; fi
}

echo "vmtest: start $(uname -r)"
if [ "${vmtest_major_taken:-0}" = 1 ]; then
    refused && cycle "major=0" "" && cycle "major=0" "--version" && cycle "major=0" ""
else
    cycle "" "" && cycle "major=0" "--version" && cycle "" "--version"
fi
echo "vmtest: kernel log"
dmesg
echo "vmtest: done"
poweroff -f
