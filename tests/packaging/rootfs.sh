# Makes, once, a Debian 12 root file system with systemd for the container
# test and keeps it under the build tree; later runs boot throw-away copies
# of it (systemd-nspawn --ephemeral). Sourced by container_test.sh.
#
# The mirror is the one apt of this machine already uses, read at run time;
# no mirror's name is written into the repository.

# Prints the first URIs: entry of the machine's Debian sources, or nothing.
debian_mirror() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -r "$f" ]; then
    sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$f" | head -n 1
    return
  fi
  # The older one-line format, for machines that still have it.
  sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1
}

# ensure_rootfs ROOT: leaves a complete root file system at ROOT, or returns
# 1 with ROOTFS_WHY saying why it could not be made.
ensure_rootfs() {
  local root=$1 mirror work
  if [ -f "$root/.cwmp-rootfs-complete" ]; then
    return 0
  fi
  mirror=$(debian_mirror)
  if [ -z "$mirror" ]; then
    ROOTFS_WHY="no Debian mirror found in /etc/apt/sources.list.d/debian.sources"
    return 1
  fi
  work=$root.work
  rm -rf "$work"
  mkdir -p "$(dirname "$root")"
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus \
         bookworm "$work" "$mirror" >"$root.debootstrap.log" 2>&1; then
    ROOTFS_WHY="debootstrap could not make a Debian 12 root from $mirror (see $root.debootstrap.log)"
    rm -rf "$work"
    return 1
  fi
  # debootstrap's sources.list knows only the main suite; give the
  # container the machine's own entries, so apt inside finds what the host
  # finds (security updates included).
  rm -f "$work/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$work/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$work/etc/apt/sources.list"
  if ! chroot "$work" apt-get -q update >>"$root.debootstrap.log" 2>&1; then
    ROOTFS_WHY="apt-get update inside the new root failed (see $root.debootstrap.log)"
    rm -rf "$work"
    return 1
  fi
  echo cwmp-test >"$work/etc/hostname"
  touch "$work/.cwmp-rootfs-complete"
  rm -rf "$root"
  mv "$work" "$root"
}
