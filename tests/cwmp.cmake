# The scripts that mend the generated code refuse loudly what they cannot
# mend: no server, no compiler.
add_test(NAME cwmp.mends_fail_loudly
  COMMAND "${CMAKE_COMMAND}" "-DMENDS_DIR=${PROJECT_SOURCE_DIR}/cwmp"
    "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/cwmp-mends" -P "${CMAKE_CURRENT_SOURCE_DIR}/cwmp/mends_fail_loudly.cmake")

# The runtime's patch series: chosen by version, each patch with its
# header, applied without fuzz, and a refusal that names patch and version.
add_test(NAME cwmp.patch_series
  COMMAND "${CMAKE_COMMAND}" "-DSERIES_DIR=${PROJECT_SOURCE_DIR}/cwmp/patches" "-DPATCH_TOOL=${PATCH_TOOL}"
    "-DSOURCE_DIR=${CWMP_GSOAP_SOURCE_DIR}" "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/cwmp-patch-series"
    -P "${CMAKE_CURRENT_SOURCE_DIR}/cwmp/patch_series.cmake")
