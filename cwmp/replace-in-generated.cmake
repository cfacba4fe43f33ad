# replace_in_generated(FILE MEND WHAT FROM TO), for the scripts that mend
# the generated code after soapcpp2 (cmake -P): replaces every occurrence of
# FROM in FILE by TO. When FROM is not there, the build stops with MEND's
# name: a generator that writes WHAT differently (another gSOAP version)
# must fail here, not build a reader left unmended.
function(replace_in_generated file mend what from to)
  if(file STREQUAL "" OR NOT EXISTS "${file}")
    message(FATAL_ERROR "${mend}: no generated file \"${file}\" to mend")
  endif()
  file(READ "${file}" text)
  string(FIND "${text}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${mend}: ${what} in ${file} have changed; the code to replace is not there")
  endif()
  string(REPLACE "${from}" "${to}" mended "${text}")
  file(WRITE "${file}" "${mended}")
endfunction()
