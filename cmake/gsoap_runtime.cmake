# The gSOAP runtime, compiled from Debian's gsoap source package of exactly
# the installed version, with our patch series applied. The packaged
# library cannot be used: it has no debug logs and compares namespaces when
# it matches prefixed element names.

find_program(SOAPCPP2 soapcpp2 REQUIRED)
find_program(PATCH_TOOL patch REQUIRED)

# A directory made once by scripts/fetch-gsoap-source.sh DIR can be given
# here: a configure then needs no network (the script only checks that its
# version is the installed one).
set(CWMP_GSOAP_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/gsoap-source" CACHE PATH
    "Where the fetched gsoap source package is kept (outside git)")

execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-gsoap-source.sh" "${CWMP_GSOAP_SOURCE_DIR}"
  RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
  message(FATAL_ERROR "could not obtain the gsoap runtime source (see the message above)")
endif()

set(GSOAP_RUNTIME_DIR "${CMAKE_BINARY_DIR}/gsoap-runtime")
# Our patches to the runtime are a kept series, cwmp/patches/series, each
# patch with a header saying what it mends and the test that pins it. The
# series names per patch the gsoap versions it is for.
include("${CMAKE_CURRENT_LIST_DIR}/gsoap_patch_series.cmake")
gsoap_source_version("${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.h" GSOAP_VERSION)
file(STRINGS "${CWMP_GSOAP_SOURCE_DIR}/.version" GSOAP_DEBIAN_VERSION LIMIT_COUNT 1)
set(GSOAP_SERIES_DIR "${PROJECT_SOURCE_DIR}/cwmp/patches")
gsoap_patches_for("${GSOAP_SERIES_DIR}" "${GSOAP_VERSION}" GSOAP_PATCHES)
message(STATUS "gSOAP runtime ${GSOAP_VERSION} (Debian ${GSOAP_DEBIAN_VERSION}) with patches of cwmp/patches/series")

# Adds, in the calling directory, the rule that copies the runtime source
# and applies the series (a custom command's output belongs to the
# directory that uses it).
function(cwmp_patched_runtime_source)
  add_custom_command(
    OUTPUT "${GSOAP_RUNTIME_DIR}/stdsoap2.cpp" "${GSOAP_RUNTIME_DIR}/stdsoap2.h"
    COMMAND ${CMAKE_COMMAND} -E remove_directory "${GSOAP_RUNTIME_DIR}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${GSOAP_RUNTIME_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
            "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.h" "${GSOAP_RUNTIME_DIR}/"
    COMMAND ${CMAKE_COMMAND} -DSERIES_DIR=${GSOAP_SERIES_DIR} -DRUNTIME_DIR=${GSOAP_RUNTIME_DIR}
            -DPATCH_TOOL=${PATCH_TOOL} -DGSOAP_VERSION=${GSOAP_VERSION}
            -P "${PROJECT_SOURCE_DIR}/cmake/gsoap_patch_series.cmake"
    DEPENDS ${GSOAP_PATCHES} "${GSOAP_SERIES_DIR}/series"
            "${PROJECT_SOURCE_DIR}/cmake/gsoap_patch_series.cmake"
            "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
    COMMENT "Patching the gSOAP runtime ${GSOAP_VERSION}")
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
