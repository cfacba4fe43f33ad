# Makes dispatch fail when the operation element's start tag cannot be read
# (a duplicated attribute, too many attributes, a broken reference): the
# generated dispatch dropped that error, and the reader then went on from
# the middle of the tag and handed the operation an empty request. An
# empty Body (no element at all) still goes on to the not-implemented and
# no-data faults.
file(READ "${SERVICE}" text)
set(from "\t(void)soap_peek_element(soap);\n")
set(to "\tif (soap_peek_element(soap) && soap->error != SOAP_NO_TAG)\n\t\treturn soap->error;\n")
string(FIND "${text}" "${from}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "dispatch-peek-errors: the generated dispatch has changed")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE "${SERVICE}" "${text}")
