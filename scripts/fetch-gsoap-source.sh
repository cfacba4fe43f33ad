#!/usr/bin/env bash
# Fetches Debian's gsoap source package of exactly the installed version and
# unpacks it into DEST, without touching the machine's apt configuration.
# A DEST that already holds that version is left as it is, without network:
# fetch once, then configure offline with -DCWMP_GSOAP_SOURCE_DIR=DEST.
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
  echo "fetch-gsoap-source: no source entry: no Debian entry found in /etc/apt to derive a deb-src entry from" >&2
  exit 1
fi

opts=(-o Dir::Etc::SourceList=/dev/null
      -o Dir::Etc::SourceParts="$work/apt/parts"
      -o Dir::State::Lists="$work/apt/lists"
      -o Dir::Cache="$work/apt/cache"
      -o APT::Sandbox::User=root)
# fail WHY LOG: one line saying why, then the last lines of apt's log.
fail() {
  echo "fetch-gsoap-source: $1" >&2
  if [ -s "$2" ]; then
    echo "fetch-gsoap-source: last lines of $2:" >&2
    tail -n 8 "$2" | sed 's/^/  /' >&2
  fi
  echo "fetch-gsoap-source: with the source at hand, configure offline with -DCWMP_GSOAP_SOURCE_DIR=DIR (a directory made by scripts/fetch-gsoap-source.sh DIR)" >&2
  exit 1
}

# apt-get update exits 0 when a mirror cannot be reached; what it fetched
# tells.
apt-get "${opts[@]}" -q update >"$work/update.log" 2>&1 || true
if ! ls "$work/apt/lists/"*Sources* >/dev/null 2>&1; then
  if grep -qiE 'Temporary failure|Could not resolve|Failed to fetch|Connection failed|Network is unreachable|Could not connect' "$work/update.log"; then
    fail "no network: the Debian archive could not be reached for the gsoap source" "$work/update.log"
  fi
  fail "no source entry: apt found no source index for the deb-src entries derived from /etc/apt" "$work/update.log"
fi
( cd "$work" && apt-get "${opts[@]}" -q source --download-only "gsoap=$installed" ) >"$work/source.log" 2>&1 || {
  if grep -qiE 'Can not find version|Unable to find a source package' "$work/source.log"; then
    fail "version not found: the archive has no gsoap source of the installed version $installed" "$work/source.log"
  fi
  if grep -qiE 'Temporary failure|Could not resolve|Failed to fetch|Connection failed|Network is unreachable' "$work/source.log"; then
    fail "no network: the gsoap $installed source could not be downloaded" "$work/source.log"
  fi
  fail "apt-get source gsoap=$installed failed" "$work/source.log"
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
