#!/usr/bin/env bash
# Builds the production build (packaging/production.cmake) and writes the
# Debian packages cwmp-collector, cwmp-shipper and libtlm-dev into OUTDIR,
# then checks them with lintian (errors fail the build). Run as root on a
# fresh Debian machine: installs what it needs with apt-get.
#
#   build-packages.sh OUTDIR [CMAKE-OPTION...]
#
# Further -D options override the production settings (the container test
# builds its packages with a port of its own). The build tree is
# build-packages/ unless CWMP_PACKAGE_BUILD_DIR names another.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-packages.sh OUTDIR [CMAKE-OPTION...]}
shift
build=${CWMP_PACKAGE_BUILD_DIR:-$top/build-packages}

bash "$top/scripts/install-deps.sh" packages
cmake -S "$top" -B "$build" -C "$top/packaging/production.cmake" "$@" >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  echo "build-packages: cmake configure failed" >&2
  exit 1
}
cmake --build "$build" -j "${CWMP_BUILD_JOBS:-$(nproc)}" --target cwmp-collector cwmp-shipper tlm
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$build/cpack") >"$build/cpack.log" 2>&1 || {
  cat "$build/cpack.log" >&2
  echo "build-packages: cpack failed" >&2
  exit 1
}
mkdir -p "$out"
debs=()
for pkg in cwmp-collector cwmp-shipper libtlm-dev; do
  deb=$(ls "$build"/cpack/"${pkg}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { echo "build-packages: cpack made no package $pkg" >&2; exit 1; }
  cp "$deb" "$out/"
  debs+=("$out/$(basename "$deb")")
done
# lintian refuses to run as root without this.
lintian --allow-root --fail-on error --info "${debs[@]}" || {
  echo "build-packages: lintian found errors in the packages" >&2
  exit 1
}
printf 'build-packages: %s\n' "${debs[@]}"
