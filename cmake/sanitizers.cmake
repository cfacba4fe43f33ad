# Sanitizer and fuzzing builds. The flags go on every unit of the build
# tree, the gSOAP runtime and the generated readers included: a runtime
# built without them hides its own memory errors, and TSan reports races in
# code it cannot see.
set(CWMP_SANITIZE "" CACHE STRING
    "Sanitizers for every unit: empty (none), address,undefined, or thread")
option(CWMP_FUZZ "Build the libFuzzer target of the request path (clang; sets CWMP_SANITIZE to address,undefined)" OFF)
set(CWMP_FUZZ_VAR_DIR "/tmp/cwmp-fuzz" CACHE PATH
    "Temporary directory of the fuzz target's device documents and sender files")

if(CWMP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CWMP_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  if(NOT CWMP_SANITIZE STREQUAL "address,undefined")
    set(CWMP_SANITIZE "address,undefined" CACHE STRING "" FORCE)
  endif()
  # Coverage for the fuzzer in every unit; the fuzzer's main only in the
  # fuzz target (fuzz/).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CWMP_SANITIZE)
  # Any report ends the process, so a test or a fuzz run cannot pass over it.
  add_compile_options(-fsanitize=${CWMP_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CWMP_SANITIZE})
  if(CWMP_SANITIZE MATCHES "undefined")
    # The vptr check tests memory through a pipe: in a server out of
    # descriptors (as the accept-error tests make it) it reports every
    # object, std::cerr included, as having an invalid vptr.
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()
