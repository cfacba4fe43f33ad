# Sourced by the sanitizer and fuzz scripts: sets `cxx` to the newest of
# Debian's clang++ versions installed whose sanitizer runtime is there, and
# points the sanitizers at that version's llvm-symbolizer (the leak
# suppressions match by function name, so reports must be symbolized),
# after installing what these builds need (clang, libclang-rt-dev, llvm:
# 14 on Debian 12, 19 on Debian 13).
top=${top:?}
bash "$top/scripts/install-deps.sh" sanitize >/dev/null
cxx=
for candidate in $(ls /usr/bin/clang++-[0-9]* 2>/dev/null | sed 's/.*-//' | sort -rn); do
  if ls /usr/lib/llvm-"$candidate"/lib/clang/*/lib/linux/libclang_rt.asan-*.a >/dev/null 2>&1 ||
     ls /usr/lib/llvm-"$candidate"/lib/clang/*/lib/*/libclang_rt.asan*.a >/dev/null 2>&1; then
    cxx=/usr/bin/clang++-$candidate
    if [ -x "/usr/lib/llvm-$candidate/bin/llvm-symbolizer" ]; then
      export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-$candidate/bin/llvm-symbolizer
      export UBSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
      export TSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
    fi
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "no clang++ with its sanitizer runtime found after installing clang and libclang-rt-dev" >&2
  exit 1
fi
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  echo "note: no llvm-symbolizer for $cxx; leak suppressions by name may not match" >&2
fi
