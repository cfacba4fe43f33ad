# Lets every SOAP-encoded array reader place each positioned item, in any
# order: the generated loop stopped once an item had gone to the last entry.
include("${CMAKE_CURRENT_LIST_DIR}/replace-in-generated.cmake")
replace_in_generated("${SOAPC}" sparse-array-positions "the generated array readers"
  "\t\t\tfor (i = 0; i < a->__size; i++)\n\t\t\t{\tsoap_peek_element(soap);\n\t\t\t\tif (soap->position)\n"
  "\t\t\tfor (i = 0; ; i++)\n\t\t\t{\tif (soap_peek_element(soap))\n\t\t\t\t{\tif (soap->error != SOAP_NO_TAG)\n\t\t\t\t\t\treturn NULL;\n\t\t\t\t\tsoap->error = SOAP_OK;\n\t\t\t\t\tbreak;\n\t\t\t\t}\n\t\t\t\tif (!soap->position && i >= a->__size)\n\t\t\t\t\tbreak;\n\t\t\t\tif (soap->position)\n")
