#!/usr/bin/env bash
# Loads pinwire.ko into a real ARMv7 kernel, as the board runs it: cross-builds the module
# against Debian's armmp kernel headers and boots that kernel under qemu-system-arm (machine
# virt, TCG, no network) with an initramfs holding the module, a static ARM busybox and the
# probe, and checks load, the device's answers, unload and a second load cycle, and a kernel
# log free of faults.
#   tools/vm-module-test-armv7.sh [work-dir]
# The armmp kernel and headers are taken in the version of the host's linux-kbuild-6.1, whose
# programs the headers' build scripts are; the packages are fetched with apt (the armhf
# architecture added to dpkg) and unpacked into the work directory, not installed. Installs what
# is missing on the host (Debian packages: qemu-system-arm, the ARM cross compiler, make, cpio,
# linux-kbuild-6.1).
#
# On this kernel major 241, the module's default, is held by another driver (rpmb): a load that
# asks for it must fail cleanly, and every load checked asks for a dynamic major (major=0),
# which the VM reads from /proc/devices. The GPIO bank's physical address lies in qemu's RAM
# above what the kernel is given (-m 192M, mem=128M): the bank maps, and its registers act as
# plain memory.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mkdir -p "${1:-build-vm-armv7}" && cd "${1:-build-vm-armv7}" && pwd)"

. tools/vm-module-lib.sh

need=()
command -v qemu-system-arm > /dev/null || need+=(qemu-system-arm)
command -v arm-linux-gnueabihf-gcc > /dev/null || need+=(gcc-arm-linux-gnueabihf)
command -v make > /dev/null || need+=(make)
command -v cpio > /dev/null || need+=(cpio)
dpkg -s linux-kbuild-6.1 > /dev/null 2>&1 || need+=(linux-kbuild-6.1)
if [ "${#need[@]}" -gt 0 ]; then
    echo "installing: ${need[*]}"
    apt_install "${need[@]}"
fi

# The armmp packages of the host's kbuild version: the headers metapackage of that version
# names the kernel's ABI.
version="$(dpkg-query -W -f='${Version}' linux-kbuild-6.1)"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    echo "adding the armhf architecture to dpkg"
    as_root dpkg --add-architecture armhf
    apt_updated=0
fi
abi_of() {
    apt-cache show "linux-headers-armmp:armhf=$version" 2> /dev/null |
        sed -n 's/^Depends:.*linux-headers-\([0-9.]*-[0-9]*\)-armmp.*/\1/p' | head -n 1
}
abi="$(abi_of || true)"
if [ -z "$abi" ]; then
    apt_update
    abi="$(abi_of || true)"
fi
if [ -z "$abi" ]; then
    echo "FAIL: no armmp kernel headers of version $version (the host's linux-kbuild-6.1)"
    exit 1
fi
kver="$abi-armmp"
echo "kernel: $kver ($version)"

debs="$work/debs"
mkdir -p "$debs"
# fetch PACKAGE VERSION: the package's file in debs/, downloaded when it is not there (any
# version when VERSION is empty).
fetch() {
    local name="$1" want="$2"
    local pattern="$debs/${name%%:*}_${want:-*}_*.deb"
    # shellcheck disable=SC2086
    if ! ls $pattern > /dev/null 2>&1; then
        apt_update
        (cd "$debs" && apt-get download -qq "$name${want:+=$want}") >&2
    fi
    # shellcheck disable=SC2086
    ls $pattern | head -n 1
}
image_deb="$(fetch "linux-image-$kver:armhf" "$version")"
headers_deb="$(fetch "linux-headers-$kver:armhf" "$version")"
common_deb="$(fetch "linux-headers-$abi-common" "$version")"
busybox_deb="$(fetch "busybox-static:armhf" "")"

# The headers unpacked as they would be installed, their build scripts the host's kbuild, and
# the flavour's Makefile pointed at the unpacked common tree.
tree="$work/tree"
rm -rf "$tree"
mkdir -p "$tree/usr/lib"
dpkg-deb -x "$headers_deb" "$tree"
dpkg-deb -x "$common_deb" "$tree"
ln -s /usr/lib/linux-kbuild-6.1 "$tree/usr/lib/linux-kbuild-6.1"
headers="$tree/usr/src/linux-headers-$kver"
sed -i "s|/usr/src/|$tree/usr/src/|" "$headers/Makefile"
# The kernel image alone, and busybox.
dpkg-deb --fsys-tarfile "$image_deb" | tar -x -C "$tree" "./boot/vmlinuz-$kver"
kernel="$tree/boot/vmlinuz-$kver"
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$tree" ./bin/busybox

tools/build-module.sh "$work/module" "$headers"
module="$work/module/pinwire/pinwire.ko"
vm_check_vermagic "$module" "$kver"

vm_pack_initramfs "$work" arm-linux-gnueabihf-gcc "$tree/bin/busybox" "$module"

log="$work/console.log"
rm -f "$log"
echo "booting $kver under qemu-system-arm (TCG)"
start=$(date +%s)
# vmtest_major_taken reaches init as its environment: 241 is held on this kernel.
timeout 300 qemu-system-arm -machine virt,highmem=off -accel tcg -cpu cortex-a15 -m 192M -smp 1 \
    -display none -monitor none -serial "file:$log" -nic none -no-reboot \
    -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyAMA0 mem=128M quiet panic=-1 rdinit=/init vmtest_major_taken=1" || true
echo "VM ran $(($(date +%s) - start)) s; console in $log"

# ARM's stack dumps carry no "Call Trace": a dump starts with the hardware's name and unwinds.
vm_check_console "$log" \
    'BUG|Oops|WARNING|[Ll]eak|Call Trace|cut here|Hardware name:|unwind_backtrace|Unable to handle|Internal error|abort' \
    '^vmtest: ok insmod refused' "the load asking for major 241 was not refused"
echo "pinwire.ko loads, answers and unloads in $kver on ARMv7"
