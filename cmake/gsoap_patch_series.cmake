# Reading and applying the runtime's patch series (cwmp/patches/series).
# Included by gsoap_runtime.cmake at configure time, and run as a script
# (cmake -P) by the build rule that patches a fresh copy of the source:
#   cmake -DSERIES_DIR=<cwmp/patches> -DRUNTIME_DIR=<copy> -DPATCH_TOOL=<patch>
#         -DGSOAP_VERSION=<x.y.z> -P gsoap_patch_series.cmake

# gsoap_source_version(HEADER OUT): the x.y.z of the GSOAP_VERSION macro in
# HEADER (stdsoap2.h), e.g. 208124 -> 2.8.124.
function(gsoap_source_version header out)
  file(STRINGS "${header}" line REGEX "^#define GSOAP_VERSION [0-9]+")
  if(NOT line MATCHES "GSOAP_VERSION ([0-9]+)")
    message(FATAL_ERROR "no GSOAP_VERSION in ${header}")
  endif()
  set(n "${CMAKE_MATCH_1}")
  math(EXPR major "${n} / 100000")
  math(EXPR minor "(${n} / 1000) % 100")
  math(EXPR patch "${n} % 1000")
  set(${out} "${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()

# gsoap_patches_for(SERIES_DIR VERSION OUT): the series' patch files for
# VERSION, in order, as full paths. A malformed line stops the build.
function(gsoap_patches_for dir version out)
  file(STRINGS "${dir}/series" lines)
  set(chosen)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^([^ \t]+\\.patch)[ \t]+(all|<[0-9.]+|>=[0-9.]+)[ \t]*$")
      message(FATAL_ERROR "${dir}/series: cannot read the line \"${line}\"")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(range "${CMAKE_MATCH_2}")
    if(NOT EXISTS "${dir}/${name}")
      message(FATAL_ERROR "${dir}/series names ${name}, which is not there")
    endif()
    set(take FALSE)
    if(range STREQUAL "all")
      set(take TRUE)
    elseif(range MATCHES "^<(.*)")
      if(version VERSION_LESS "${CMAKE_MATCH_1}")
        set(take TRUE)
      endif()
    elseif(range MATCHES "^>=(.*)")
      if(version VERSION_GREATER_EQUAL "${CMAKE_MATCH_1}")
        set(take TRUE)
      endif()
    endif()
    if(take)
      list(APPEND chosen "${dir}/${name}")
    endif()
  endforeach()
  set(${out} "${chosen}" PARENT_SCOPE)
endfunction()

# As a script: apply the series to RUNTIME_DIR, stopping at the first patch
# that does not apply exactly, with its name, the gsoap version and what
# patch said.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  gsoap_patches_for("${SERIES_DIR}" "${GSOAP_VERSION}" patches)
  foreach(p IN LISTS patches)
    get_filename_component(name "${p}" NAME)
    execute_process(
      COMMAND "${PATCH_TOOL}" --batch --forward --fuzz=0 --no-backup-if-mismatch
              --reject-file=- -p1 -d "${RUNTIME_DIR}" -i "${p}"
      RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR
        "gSOAP runtime ${GSOAP_VERSION}: patch ${name} does not apply without fuzz "
        "(cwmp/patches/series says which versions take it):\n${said}")
    endif()
  endforeach()
endif()
