# The runtime's patch series: each version takes the patches the series
# names for it, every patch file there starts with its header, and a patch
# that does not apply exactly stops the build naming the patch and the
# version, leaving no half-patched file behind as a success.
#   cmake -DSERIES_DIR=<cwmp/patches> -DPATCH_TOOL=<patch> -DSOURCE_DIR=<gsoap source>
#         -DWORK=<empty directory> -P patch_series.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/gsoap_patch_series.cmake")

# Which patches each version takes.
gsoap_patches_for("${SERIES_DIR}" 2.8.124 old)
gsoap_patches_for("${SERIES_DIR}" 2.8.135 new)
foreach(row
    "2.8.124|envelope-version-mismatch.patch|yes"
    "2.8.124|envelope-read-errors.patch|yes"
    "2.8.124|envelope-read-errors.2.8.135.patch|no"
    "2.8.135|envelope-version-mismatch.patch|no"
    "2.8.135|envelope-read-errors.patch|no"
    "2.8.135|envelope-read-errors.2.8.135.patch|yes"
    "2.8.135|match-local-names.patch|yes")
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 version)
  list(GET f 1 name)
  list(GET f 2 expected)
  if(version STREQUAL 2.8.124)
    set(list "${old}")
  else()
    set(list "${new}")
  endif()
  list(FIND list "${SERIES_DIR}/${name}" at)
  if((expected STREQUAL yes AND at EQUAL -1) OR (expected STREQUAL no AND NOT at EQUAL -1))
    message(SEND_ERROR "gsoap ${version}: ${name} taken: expected ${expected}")
  endif()
endforeach()

# Every patch of the directory is in the series and has its header.
file(GLOB all "${SERIES_DIR}/*.patch")
file(READ "${SERIES_DIR}/series" series)
foreach(p IN LISTS all)
  get_filename_component(name "${p}" NAME)
  if(NOT series MATCHES "(^|\n)${name}[ \t]")
    message(SEND_ERROR "${name} is not in the series")
  endif()
  file(STRINGS "${p}" head LIMIT_COUNT 3)
  if(NOT head MATCHES "^What: .*;Why: .*;Pinned by: ")
    message(SEND_ERROR "${name} has no What/Why/Pinned by header")
  endif()
endforeach()

# The source this build patches takes its series exactly.
gsoap_source_version("${SOURCE_DIR}/stdsoap2.h" version)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/good" "${WORK}/shifted")
file(COPY "${SOURCE_DIR}/stdsoap2.cpp" "${SOURCE_DIR}/stdsoap2.h" DESTINATION "${WORK}/good")
execute_process(COMMAND "${CMAKE_COMMAND}" -DSERIES_DIR=${SERIES_DIR} -DRUNTIME_DIR=${WORK}/good
    -DPATCH_TOOL=${PATCH_TOOL} -DGSOAP_VERSION=${version} -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/gsoap_patch_series.cmake"
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(SEND_ERROR "the series does not apply to gsoap ${version}: ${error}")
endif()

# A source whose code moved under a hunk (one context line changed) is
# refused, naming the patch and the version, where fuzz would have taken it.
file(READ "${SOURCE_DIR}/stdsoap2.cpp" text)
string(REPLACE "  short version = soap->version;\n" "" text "${text}")
string(REPLACE "  struct soap_nlist *np, *nq, *nr;\n  unsigned int level = soap->level;\n"
               "  struct soap_nlist *np, *nq, *nr; /* moved */\n  unsigned int level = soap->level;\n" text "${text}")
file(WRITE "${WORK}/shifted/stdsoap2.cpp" "${text}")
file(COPY "${SOURCE_DIR}/stdsoap2.h" DESTINATION "${WORK}/shifted")
execute_process(COMMAND "${CMAKE_COMMAND}" -DSERIES_DIR=${SERIES_DIR} -DRUNTIME_DIR=${WORK}/shifted
    -DPATCH_TOOL=${PATCH_TOOL} -DGSOAP_VERSION=${version} -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/gsoap_patch_series.cmake"
  RESULT_VARIABLE status ERROR_VARIABLE error)
string(REGEX REPLACE "[ \n]+" " " error "${error}")
if(status EQUAL 0)
  message(SEND_ERROR "a patch whose context changed was applied")
elseif(NOT error MATCHES "gSOAP runtime ${version}: patch keep-soap-version.patch does not apply without fuzz")
  message(SEND_ERROR "the refusal does not name the patch and the version: ${error}")
endif()
