# The scripts that mend the generated code refuse loudly what they cannot
# mend: no server, no compiler.
add_test(NAME cwmp.mends_fail_loudly
  COMMAND "${CMAKE_COMMAND}" "-DMENDS_DIR=${PROJECT_SOURCE_DIR}/cwmp"
    "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/cwmp-mends" -P "${CMAKE_CURRENT_SOURCE_DIR}/cwmp/mends_fail_loudly.cmake")
