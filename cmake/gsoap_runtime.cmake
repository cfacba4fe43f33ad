# The gSOAP runtime, compiled from Debian's gsoap source package of exactly
# the installed version, with our patches applied (listed below with what
# each mends). The packaged library cannot be used: it has no debug logs and
# compares namespaces when it matches prefixed element names.

find_program(SOAPCPP2 soapcpp2 REQUIRED)
find_program(PATCH_TOOL patch REQUIRED)

set(CWMP_GSOAP_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/gsoap-source" CACHE PATH
    "Where the fetched gsoap source package is kept (outside git)")

execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-gsoap-source.sh" "${CWMP_GSOAP_SOURCE_DIR}"
  RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
  message(FATAL_ERROR "could not obtain the gsoap runtime source (see the message above)")
endif()

set(GSOAP_RUNTIME_DIR "${CMAKE_BINARY_DIR}/gsoap-runtime")
# match-local-names: two prefixed names match by their local parts alone.
# keep-soap-version: reinstalling the namespace table on dispatch keeps the
# SOAP version of the request, so SOAP 1.2 requests get SOAP 1.2 answers.
# envelope-version-mismatch: an Envelope in no or a foreign namespace gets
# the version-mismatch fault instead of no answer at all.
set(GSOAP_PATCHES
  "${PROJECT_SOURCE_DIR}/cwmp/match-local-names.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/keep-soap-version.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/envelope-version-mismatch.patch")
# request-size-cap: chunk framing counts towards recv_maxlength, and a
# request read past it is answered 413 instead of nothing.
# attribute-cap: at most 64 attribute names per message, so that attribute
# lookups stay cheap.
# character-reference-range: a cut or malformed character reference, or one
# to a code of 0 or below, fails instead of reading as markup or the end.
# envelope-read-errors: an Envelope start tag that cannot be read gets its
# fault instead of no answer.
# out-of-memory: when memory runs out, the debug build's allocation tracker
# returns null instead of writing through it, and a fault without memory
# for its text is not filled in.
list(APPEND GSOAP_PATCHES
  "${PROJECT_SOURCE_DIR}/cwmp/request-size-cap.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/attribute-cap.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/character-reference-range.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/envelope-read-errors.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/out-of-memory.patch")
# Memory errors and undefined behaviour found by fuzzing the reader:
# copying soap->id onto itself, %-escapes without two hex digits, a
# Content-ID of one "<", a body buffer of any length a peer claims. And a
# UTF-8 reader that never takes markup into a character and hands on only
# valid UTF-8.
list(APPEND GSOAP_PATCHES
  "${PROJECT_SOURCE_DIR}/cwmp/id-copy-onto-itself.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/percent-decoding-hex-only.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/content-id-bounds.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/utf8-never-eats-markup.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/body-buffer-within-max-length.patch")
# send-fault-out-of-memory: an HTTP-level fault whose fault record could not
# be allocated is sent without its text instead of reading through a null
# pointer (a crash seen under an address-space limit).
list(APPEND GSOAP_PATCHES "${PROJECT_SOURCE_DIR}/cwmp/send-fault-out-of-memory.patch")
# fault-record-out-of-memory: setting a fault, choosing its HTTP status and
# printing it go on without the fault record when it could not be
# allocated, instead of writing or reading through a null pointer (crashes
# of connection threads seen under an address-space limit).
list(APPEND GSOAP_PATCHES "${PROJECT_SOURCE_DIR}/cwmp/fault-record-out-of-memory.patch")
# skip-peeked-empty-element: an empty-element tag peeked and then skipped
# (a surplus array item <x/>) does not make the skip run to the end of the
# input. skip-counts-markup-only: skipping content, "/>" in text or in an
# attribute value does not end an element.
list(APPEND GSOAP_PATCHES
  "${PROJECT_SOURCE_DIR}/cwmp/skip-peeked-empty-element.patch"
  "${PROJECT_SOURCE_DIR}/cwmp/skip-counts-markup-only.patch")

# Adds, in the calling directory, the rule that copies the runtime source
# and applies our patches (a custom command's output belongs to the
# directory that uses it).
function(cwmp_patched_runtime_source)
  set(commands)
  foreach(p ${GSOAP_PATCHES})
    list(APPEND commands COMMAND "${PATCH_TOOL}" --quiet --forward -p1 -d "${GSOAP_RUNTIME_DIR}" -i "${p}")
  endforeach()
  add_custom_command(
    OUTPUT "${GSOAP_RUNTIME_DIR}/stdsoap2.cpp" "${GSOAP_RUNTIME_DIR}/stdsoap2.h"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${GSOAP_RUNTIME_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
            "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.h" "${GSOAP_RUNTIME_DIR}/"
    ${commands}
    DEPENDS ${GSOAP_PATCHES} "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
    COMMENT "Patching the gSOAP runtime")
endfunction()

# The runtime and the generated code call each other, so they are compiled
# into one library (cwmp/); this target carries what every unit including
# stdsoap2.h must share. DEBUG changes the layout of struct soap.
set(GSOAP_RUNTIME_SOURCE "${GSOAP_RUNTIME_DIR}/stdsoap2.cpp")
add_library(gsoap_runtime_api INTERFACE)
target_include_directories(gsoap_runtime_api SYSTEM INTERFACE "${GSOAP_RUNTIME_DIR}")
if(CWMP_DEBUG_LOGS)
  target_compile_definitions(gsoap_runtime_api INTERFACE DEBUG)
endif()
# Every connection holds a whole context of its own: 164 KB with the
# runtime's 64 KB I/O buffer and hash tables of 4096 and 1999 buckets, which
# put a server with 1000 connections open at 182 MB. CWMP messages are a
# few KB with a handful of multi-references: a 16 KB buffer and small tables
# make a context 39 KB (57 MB for 1000). The socket buffers keep the
# runtime's 64 KB (set where the listening context is configured).
target_compile_definitions(gsoap_runtime_api INTERFACE
  SOAP_BUFLEN=16384 SOAP_PTRHASH=256 SOAP_IDHASH=199)
find_package(Threads REQUIRED)
target_link_libraries(gsoap_runtime_api INTERFACE Threads::Threads)
