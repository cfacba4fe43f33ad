# Makes the generated soap_faultdetail() return null when the fault's
# detail record cannot be allocated: it returned the address of a member
# of a null pointer, which the runtime then wrote through.
include("${CMAKE_CURRENT_LIST_DIR}/replace-in-generated.cmake")
set(made "soap_new_SOAP_ENV__Detail(soap, -1);\n")
# SOAP 1.2
replace_in_generated("${SOAPC}" fault-detail-out-of-memory "the generated fault accessors"
  "${made}\t\treturn"
  "${made}\t\tif (soap->fault->SOAP_ENV__Detail == NULL)\n\t\t\treturn NULL;\n\t\treturn")
# SOAP 1.1
replace_in_generated("${SOAPC}" fault-detail-out-of-memory "the generated fault accessors"
  "${made}\treturn"
  "${made}\tif (soap->fault->detail == NULL)\n\t\treturn NULL;\n\treturn")
