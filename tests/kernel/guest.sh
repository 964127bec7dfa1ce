#!/usr/bin/env bash
# Boots a stock Debian kernel under QEMU with one emulated optical drive and runs a command script
# inside the guest, so the SG_IO transport meets the real sr/sg drivers and a drive model written by
# others. Prints the guest's console; exits non-zero when the guest did not finish in time.
#
#   guest.sh --attach virtio-scsi|ide|ahci|none [--medium ISO] --script GUEST_SCRIPT --cli VELMAROND_CLI
#            [--file PATH]... [--module NAME]... [--program PATH]... [--share DIR] [--timeout SECONDS]
#
# GUEST_SCRIPT runs as root under busybox sh with velmarond-cli on the PATH and every --file under
# /data; each --module (a file system, say) is loaded with the drivers; each --program is copied to /bin
# with the shared libraries it needs. With --attach none QEMU attaches no drive (the script makes its
# own). --share DIR is the host folder DIR, writable, at /share. The user "burner" (uid 1000) is in the
# group "cdrom" (gid 24), as a desktop user who may burn is.
set -euo pipefail

attach="" medium="" script="" cli="" share="" timeout_s=100
files=()
modules=()
programs=()
while (($#)); do
  case "$1" in
    --attach) attach=$2; shift 2 ;;
    --medium) medium=$2; shift 2 ;;
    --script) script=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --module) modules+=("$2"); shift 2 ;;
    --program) programs+=("$2"); shift 2 ;;
    --share) share=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    *) echo "guest.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n "$attach" && -f "$script" && -x "$cli" && ( "$attach" == none || -f "$medium" ) ]] || {
  echo "guest.sh: --attach, --medium (unless --attach none), --script and --cli are required" >&2; exit 2; }

kernel=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[[ -n "$kernel" ]] || { echo "guest.sh: no kernel in /boot (install linux-image-amd64)" >&2; exit 2; }
kver=${kernel#/boot/vmlinuz-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,data,modules,etc,share,home/burner}
printf 'root:x:0:0:root:/root:/bin/sh\nburner:x:1000:1000:burner:/home/burner:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ncdrom:x:24:burner\nburner:x:1000:\n' >"$root/etc/group"
chmod 1777 "$root/tmp"
chown 1000:1000 "$root/home/burner" 2>/dev/null || true

cp /bin/busybox "$root/bin/busybox"

# Modules in load order: each module after the modules it depends on.
declare -A loaded=()
order=()
add_module() {
  local name=$1 dep
  [[ -n "${loaded[$name]:-}" ]] && return
  loaded[$name]=1
  for dep in $(modinfo -k "$kver" -F depends "$name" | tr ',' ' '); do add_module "$dep"; done
  local file
  file=$(modinfo -k "$kver" -F filename "$name")
  case "$file" in
    *.ko) cp "$file" "$root/modules/$name.ko" ;;
    *.ko.xz) xz -dc "$file" >"$root/modules/$name.ko" ;;
    *.ko.zst) zstd -qdc "$file" >"$root/modules/$name.ko" ;;
    *) return ;;  # built into the kernel
  esac
  order+=("$name")
}
[[ -n "$share" ]] && modules+=(9pnet_virtio 9p)
# With no drive of QEMU's wanted, its IDE and AHCI drivers stay out: the pc machine always has a CD-ROM
# drive of its own on IDE, which would otherwise take /dev/sr0.
controllers=(ata_piix ahci ata_generic)
[[ "$attach" == none ]] && controllers=()
for module in sr_mod sg virtio_pci virtio_scsi "${controllers[@]}" "${modules[@]}"; do add_module "$module"; done
printf '%s\n' "${order[@]}" >"$root/modules/order"

# velmarond-cli with the shared libraries it needs, at the same paths, without their debugging
# sections: the decoders' libraries alone are over 150 MiB, and the guest unpacks all of it into memory.
add_program() {  # add_program PATH NAME
  cp "$1" "$root/bin/$2"
  strip --strip-debug "$root/bin/$2" 2>/dev/null || true
  local lib
  for lib in $(ldd "$1" | grep -o '/[^ ]*'); do
    [[ -e "$root$lib" ]] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
    strip --strip-debug "$root$lib" 2>/dev/null || true
  done
}
add_program "$cli" velmarond-cli
for program in "${programs[@]}"; do add_program "$(command -v "$program")" "$(basename "$program")"; done
for file in "${files[@]}"; do cp -r "$file" "$root/data/"; done
cp "$script" "$root/guest-script"
[[ "$attach" == none ]] && touch "$root/drive-none"

cat >"$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules/order); do insmod /modules/$m.ko 2>/dev/null; done
grep -q share /sys/bus/virtio/drivers/9pnet_virtio/*/mount_tag 2>/dev/null &&
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share
n=0
if [ ! -e /drive-none ]; then
  while [ ! -e /dev/sr0 ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n + 1)); done
fi
echo "=== guest ready (sr0 after $((n / 10)) s, up $(cut -d' ' -f1 /proc/uptime) s)"
cd /data
sh /guest-script 2>&1
echo "=== guest done rc=$?"
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

drive=(-drive "if=none,id=cd0,file=$medium,media=cdrom,format=raw,readonly=on")
[[ -n "$share" ]] && machine_share=(-virtfs "local,path=$share,mount_tag=share,security_model=none,id=share") || machine_share=()
case "$attach" in
  virtio-scsi) machine=(-machine pc -device virtio-scsi-pci,id=scsi0 "${drive[@]}" -device scsi-cd,drive=cd0,bus=scsi0.0) ;;
  ide) machine=(-machine pc "${drive[@]}" -device ide-cd,drive=cd0,bus=ide.1) ;;
  ahci) machine=(-machine q35 "${drive[@]}" -device ide-cd,drive=cd0,bus=ide.0) ;;
  none) machine=(-machine pc) ;;
  *) echo "guest.sh: unknown attachment $attach" >&2; exit 2 ;;
esac

timeout --foreground "$timeout_s" qemu-system-x86_64 -accel tcg -m 1024 -nographic -no-reboot -nic none \
  -kernel "$kernel" -initrd "$work/initrd.gz" -append "console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check" \
  "${machine[@]}" "${machine_share[@]}" </dev/null | tr -d '\r'
