# Lets every SOAP-encoded array reader place each positioned item, in any
# order: the generated loop stopped once an item had gone to the last entry.
file(READ "${SOAPC}" text)
set(from "\t\t\tfor (i = 0; i < a->__size; i++)\n\t\t\t{\tsoap_peek_element(soap);\n\t\t\t\tif (soap->position)\n")
set(to "\t\t\tfor (i = 0; ; i++)\n\t\t\t{\tif (soap_peek_element(soap))\n\t\t\t\t{\tif (soap->error != SOAP_NO_TAG)\n\t\t\t\t\t\treturn NULL;\n\t\t\t\t\tsoap->error = SOAP_OK;\n\t\t\t\t\tbreak;\n\t\t\t\t}\n\t\t\t\tif (!soap->position && i >= a->__size)\n\t\t\t\t\tbreak;\n\t\t\t\tif (soap->position)\n")
string(FIND "${text}" "${from}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "sparse-positions: the generated array readers have changed")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE "${SOAPC}" "${text}")
