# Makes the generated soap_faultdetail() return null when the fault's
# detail record cannot be allocated: it returned the address of a member
# of a null pointer, which the runtime then wrote through.
file(READ "${SOAPC}" text)

# `member` is made on the line before `indent` + return.
function(mend member indent)
  set(made "soap->fault->${member} = soap_new_SOAP_ENV__Detail(soap, -1);\n")
  set(from "${made}${indent}return")
  set(to "${made}${indent}if (soap->fault->${member} == NULL)\n${indent}\treturn NULL;\n${indent}return")
  string(FIND "${text}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "fault-detail-out-of-memory: the generated soap_faultdetail() has changed")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

mend(SOAP_ENV__Detail "\t\t")  # SOAP 1.2
mend(detail "\t")              # SOAP 1.1
file(WRITE "${SOAPC}" "${text}")
