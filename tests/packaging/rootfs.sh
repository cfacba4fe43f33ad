# Makes, once, a root file system with systemd of the machine's own Debian
# release (the packages are built against its libraries) for the container
# test and keeps it under the build tree; later runs boot copies of it.
# Sourced by container_test.sh after tests/support/testbed.sh, whose
# debian_mirror and host_release it uses.

# ensure_rootfs ROOT: leaves a complete root file system at ROOT, or returns
# 1 with ROOTFS_WHY saying why it could not be made.
ensure_rootfs() {
  local root=$1 mirror work suite
  suite=$(host_release)
  if [ -z "$suite" ] || [ -z "$(release_number "$suite")" ]; then
    ROOTFS_WHY="this machine runs no Debian release the container test knows (/etc/os-release: ${suite:-no Debian code name})"
    return 1
  fi
  # The marker names the release: a root of another one (a machine
  # upgraded under its build tree) is made again.
  if [ "$(cat "$root/.cwmp-rootfs-complete" 2>/dev/null)" = "$suite" ]; then
    return 0
  fi
  # An empty marker is of the roots made before the release was recorded,
  # which were all bookworm.
  if [ -f "$root/.cwmp-rootfs-complete" ] && [ ! -s "$root/.cwmp-rootfs-complete" ] && [ "$suite" = bookworm ]; then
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
         "$suite" "$work" "$mirror" >"$root.debootstrap.log" 2>&1; then
    ROOTFS_WHY="debootstrap could not make a Debian $(release_number "$suite") ($suite) root from $mirror (see $root.debootstrap.log)"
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
  echo "$suite" >"$work/.cwmp-rootfs-complete"
  rm -rf "$root"
  mv "$work" "$root"
}
