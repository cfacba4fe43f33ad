# Sourced by the sanitizer and fuzz scripts: sets `cxx` to Debian's clang
# (16 when installed, else 14) after installing what these builds need.
top=${top:?}
bash "$top/scripts/install-deps.sh" sanitize >/dev/null
cxx=
for candidate in clang++-16 clang++-14; do
  if command -v "$candidate" >/dev/null; then
    cxx=$(command -v "$candidate")
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "no clang++-16 or clang++-14 found after installing clang-14" >&2
  exit 1
fi
