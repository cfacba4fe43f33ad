# Each script that mends the generated code stops the build, naming itself,
# when the code it replaces is not there (as after a gSOAP upgrade), and
# when it is given no file; the file is left as it was.
#   cmake -DMENDS_DIR=<cwmp/> -DWORK=<empty directory> -P mends_fail_loudly.cmake
set(cases
  "sparse-array-positions|SOAPC|the generated array readers"
  "keep-failed-array-slots|SOAPC|the generated array readers"
  "dispatch-peek-errors|SERVICE|the generated dispatch"
  "fault-detail-out-of-memory|SOAPC|the generated fault accessors"
  "service-copy-out-of-memory|SERVICE|the generated service class")
set(unrelated "int generated_by_another_version(struct soap *soap);\n")
set(failures 0)

function(expect_refusal mend variable file expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-D${variable}=${file}" -P "${MENDS_DIR}/${mend}.cmake"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(status EQUAL 0)
    message(SEND_ERROR "${mend} on ${file}: succeeded")
  elseif(NOT error MATCHES "${expected}")
    message(SEND_ERROR "${mend} on ${file}: expected \"${expected}\", got: ${error}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 mend)
  list(GET fields 1 variable)
  list(GET fields 2 what)
  set(file "${WORK}/${mend}.cpp")
  file(WRITE "${file}" "${unrelated}")
  expect_refusal(${mend} ${variable} "${file}" "${mend}: ${what} in ${file} have changed")
  file(READ "${file}" left)
  if(NOT left STREQUAL unrelated)
    message(SEND_ERROR "${mend} changed ${file} although it refused it")
  endif()
  expect_refusal(${mend} ${variable} "${WORK}/missing.cpp" "${mend}: no generated file")
  expect_refusal(${mend} ${variable} "" "${mend}: no generated file \"\"")
endforeach()
