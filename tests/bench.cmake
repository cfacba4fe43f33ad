# The CPE simulator's own logic (request building, answer checks, expect
# files). Only where the bench folder is part of the build.
if(TARGET cpe_sim_core)
  add_executable(cpe_sim_selftest ${PROJECT_SOURCE_DIR}/bench/sim/cpe_sim_selftest.cc)
  target_link_libraries(cpe_sim_selftest PRIVATE cpe_sim_core GTest::gtest_main)
  target_compile_definitions(cpe_sim_selftest PRIVATE
    BENCH_ANSWERS_DIR="${PROJECT_SOURCE_DIR}/bench/answers")
  gtest_discover_tests(cpe_sim_selftest)
endif()

# run.sh deletes only inside its own work directory.
add_test(NAME bench.workdir COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/bench/workdir_test.sh")
