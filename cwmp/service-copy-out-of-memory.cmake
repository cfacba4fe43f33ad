# Makes the generated service class safe when memory runs out. Its
# constructors initialised the context that soap_new() had failed to
# allocate (a write through a null pointer), and copy() handed back a
# service whose context copy had failed. Now a service without a context
# is only deleted, and copy() returns null unless the copy is whole.
include("${CMAKE_CURRENT_LIST_DIR}/replace-in-generated.cmake")
set(what "the generated service class")
replace_in_generated("${SERVICE}" service-copy-out-of-memory "${what}"
  "\tthis->soap_own = true;\n\tcwmpService_init("
  "\tthis->soap_own = true;\n\tif (this->soap)\n\t\tcwmpService_init(")
replace_in_generated("${SERVICE}" service-copy-out-of-memory "${what}"
  "{\tif (this->soap_own)\n\t{\tcwmpService::destroy();"
  "{\tif (this->soap_own && this->soap)\n\t{\tcwmpService::destroy();")
replace_in_generated("${SERVICE}" service-copy-out-of-memory "${what}"
  "\tif (dup)\n\t{\tsoap_done(dup->soap);\n\t\tsoap_copy_context(dup->soap, this->soap);\n\t}\n\treturn dup;"
  "\tif (dup && (!dup->soap || (soap_done(dup->soap), !soap_copy_context(dup->soap, this->soap))))\n\t{\tdelete dup;\n\t\tdup = NULL;\n\t}\n\treturn dup;")
