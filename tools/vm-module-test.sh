#!/usr/bin/env bash
# Loads pinwire.ko into a real kernel: boots the distribution's kernel under qemu (TCG, no
# network) with an initramfs holding the module, busybox and a static probe, and checks load,
# the device's answers, unload and a second load cycle, and a kernel log free of faults.
#   tools/vm-module-test.sh [work-dir] [module.ko]
# Without a module file the module is built for the booted kernel's own headers. Installs what
# is missing (Debian packages: qemu-system-x86, linux-image-amd64, busybox-static, cpio and the
# kernel's matching headers). The GPIO bank address the module maps is unbacked in the VM: it
# reads back whatever a bus with nothing behind it gives and drops writes, so the probe expects
# only what a bank without a chip can answer.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mkdir -p "${1:-build-vm}" && cd "${1:-build-vm}" && pwd)"
module="${2:-}"

. tools/vm-module-lib.sh

need=()
command -v qemu-system-x86_64 > /dev/null || need+=(qemu-system-x86)
# busybox-static, not a dynamic busybox: the initramfs has no libraries.
dpkg -s busybox-static > /dev/null 2>&1 || need+=(busybox-static)
command -v cpio > /dev/null || need+=(cpio)
ls /boot/vmlinuz-*-amd64 > /dev/null 2>&1 || need+=(linux-image-amd64)
if [ "${#need[@]}" -gt 0 ]; then
    echo "installing: ${need[*]}"
    apt_install "${need[@]}"
fi

# The newest installed image, and headers of exactly its version.
kver="$(for f in /boot/vmlinuz-*-amd64; do echo "${f#/boot/vmlinuz-}"; done | sort -V | tail -n 1)"
kernel="/boot/vmlinuz-$kver"
headers="/usr/src/linux-headers-$kver"
if [ -z "$module" ] && [ ! -f "$headers/Makefile" ]; then
    echo "headers of $kver missing: installing linux-headers-$kver"
    apt_install "linux-headers-$kver"
fi
echo "kernel: $kernel"
if [ ! -r "$kernel" ]; then
    # Debian installs the image readable by root only.
    as_root cp "$kernel" "$work/vmlinuz"
    as_root chmod 0644 "$work/vmlinuz"
    kernel="$work/vmlinuz"
fi

if [ -z "$module" ]; then
    tools/build-module.sh "$work/module" "$headers"
    module="$work/module/pinwire/pinwire.ko"
fi
vm_check_vermagic "$module" "$kver"

vm_pack_initramfs "$work" gcc /bin/busybox "$module"

log="$work/console.log"
rm -f "$log"
echo "booting $kver under qemu (TCG)"
start=$(date +%s)
timeout 60 qemu-system-x86_64 -machine pc -accel tcg -cpu max -m 256M -smp 1 \
    -display none -monitor none -serial "file:$log" -nic none -no-reboot \
    -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" || true
echo "VM ran $(($(date +%s) - start)) s; console in $log"

vm_check_console "$log" 'BUG|Oops|WARNING|[Ll]eak|Call Trace'
echo "pinwire.ko loads, answers and unloads in $kver"
