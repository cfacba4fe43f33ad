#!/usr/bin/env bash
# Fetches Debian's gsoap source package of exactly the installed version and
# unpacks it into DEST, without touching the machine's apt configuration.
# Usage: fetch-gsoap-source.sh DEST
set -euo pipefail

dest=${1:?usage: fetch-gsoap-source.sh DEST}

installed=$(dpkg-query -W -f '${Version}' libgsoap-dev 2>/dev/null || true)
tool=$(dpkg-query -W -f '${Version}' gsoap 2>/dev/null || true)
if [ -z "$installed" ] || [ -z "$tool" ]; then
  echo "fetch-gsoap-source: packages gsoap and libgsoap-dev must be installed" >&2
  exit 1
fi
if [ "$installed" != "$tool" ]; then
  echo "fetch-gsoap-source: gsoap $tool and libgsoap-dev $installed differ; install one version of both" >&2
  exit 1
fi

if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$installed" ]; then
  exit 0
fi

work="$dest.work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts"

# A deb-src twin of the system's Debian entries, in both apt formats.
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -q 'debian' "$f" || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
  found=1
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  grep -E '^deb[[:space:]].*debian' "$f" | sed -E 's/^deb[[:space:]]/deb-src /' \
    >"$work/apt/parts/src-$(basename "$f").list" || true
  [ -s "$work/apt/parts/src-$(basename "$f").list" ] && found=1
done
if [ "$found" = 0 ]; then
  echo "fetch-gsoap-source: no Debian entry found in /etc/apt to derive a deb-src entry from" >&2
  exit 1
fi

opts=(-o Dir::Etc::SourceList=/dev/null
      -o Dir::Etc::SourceParts="$work/apt/parts"
      -o Dir::State::Lists="$work/apt/lists"
      -o Dir::Cache="$work/apt/cache"
      -o APT::Sandbox::User=root)
apt-get "${opts[@]}" -q update >"$work/update.log" 2>&1 || {
  cat "$work/update.log" >&2
  echo "fetch-gsoap-source: apt-get update for the deb-src entries failed" >&2
  exit 1
}
( cd "$work" && apt-get "${opts[@]}" -q source --download-only "gsoap=$installed" ) >"$work/source.log" 2>&1 || {
  cat "$work/source.log" >&2
  echo "fetch-gsoap-source: source package gsoap=$installed is not available" >&2
  exit 1
}
dsc=$(ls "$work"/gsoap_*.dsc)
got=$(sed -n 's/^Version: //p' "$dsc")
if [ "$got" != "$installed" ]; then
  echo "fetch-gsoap-source: source version $got differs from installed $installed" >&2
  exit 1
fi
dpkg-source --no-check -x "$dsc" "$work/src" >"$work/extract.log" 2>&1 || {
  cat "$work/extract.log" >&2
  echo "fetch-gsoap-source: dpkg-source could not unpack $dsc" >&2
  exit 1
}

rm -rf "$dest"
mkdir -p "$dest"
cp "$work/src/gsoap/stdsoap2.cpp" "$work/src/gsoap/stdsoap2.h" "$dest/"
cp -r "$work/src/gsoap/import" "$dest/import"
echo "$installed" >"$dest/.version"
rm -rf "$work"
