# Makes dispatch fail when the operation element's start tag cannot be read
# (a duplicated attribute, too many attributes, a broken reference): the
# generated dispatch dropped that error, and the reader then went on from
# the middle of the tag and handed the operation an empty request. An
# empty Body (no element at all), and a body that ends there, still go on
# to the not-implemented and no-data faults; a request cut by the size cap
# keeps its end of input, which is answered 413.
include("${CMAKE_CURRENT_LIST_DIR}/replace-in-generated.cmake")
replace_in_generated("${SERVICE}" dispatch-peek-errors "the generated dispatch"
  "\t(void)soap_peek_element(soap);\n"
  "\tif (soap_peek_element(soap) && soap->error != SOAP_NO_TAG\n\t && (soap->error != SOAP_EOF || (soap->recv_maxlength && soap->count > soap->recv_maxlength)))\n\t\treturn soap->error;\n")
