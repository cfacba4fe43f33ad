# Lets an array reader without SOAP-ENC:arrayType stop on a failed item
# without freeing that item's slot. The slot may already be on the chain of
# an href to an id not seen yet; freeing it (soap_pop_block) and then
# gathering the slots (soap_save_block) read and wrote freed memory when the
# body ended right after such an item. The slot now stays with the
# context's other blocks until the request's memory is released.
include("${CMAKE_CURRENT_LIST_DIR}/replace-in-generated.cmake")
replace_in_generated("${SOAPC}" keep-failed-array-slots "the generated array readers"
  "\t\t\t\t{\tif (soap->error == SOAP_NO_TAG)\n\t\t\t\t\t\tsoap->error = SOAP_OK;\n\t\t\t\t\tsoap_pop_block(soap, NULL);\n"
  "\t\t\t\t{\tif (soap->error != SOAP_NO_TAG)\n\t\t\t\t\t\treturn NULL;\n\t\t\t\t\tsoap->error = SOAP_OK;\n\t\t\t\t\tsoap_pop_block(soap, NULL);\n")
