# The gSOAP runtime, compiled from Debian's gsoap source package of exactly
# the installed version, with our name-matching patch applied. The packaged
# library cannot be used: it has no debug logs and compares namespaces when
# it matches prefixed element names.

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
set(GSOAP_PATCH "${PROJECT_SOURCE_DIR}/cwmp/match-local-names.patch")
add_custom_command(
  OUTPUT "${GSOAP_RUNTIME_DIR}/stdsoap2.cpp" "${GSOAP_RUNTIME_DIR}/stdsoap2.h"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${GSOAP_RUNTIME_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
          "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.h" "${GSOAP_RUNTIME_DIR}/"
  COMMAND "${PATCH_TOOL}" --quiet --forward -p1 -d "${GSOAP_RUNTIME_DIR}" -i "${GSOAP_PATCH}"
  DEPENDS "${GSOAP_PATCH}" "${CWMP_GSOAP_SOURCE_DIR}/stdsoap2.cpp"
  COMMENT "Patching the gSOAP runtime's name matching")

# The runtime and the generated code call each other, so they are compiled
# into one library (cwmp/); this target carries what every unit including
# stdsoap2.h must share. DEBUG changes the layout of struct soap.
set(GSOAP_RUNTIME_SOURCE "${GSOAP_RUNTIME_DIR}/stdsoap2.cpp")
add_library(gsoap_runtime_api INTERFACE)
target_include_directories(gsoap_runtime_api SYSTEM INTERFACE "${GSOAP_RUNTIME_DIR}")
if(CWMP_DEBUG_LOGS)
  target_compile_definitions(gsoap_runtime_api INTERFACE DEBUG)
endif()
find_package(Threads REQUIRED)
target_link_libraries(gsoap_runtime_api INTERFACE Threads::Threads)
