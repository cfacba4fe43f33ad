# Makes the generated service class safe when memory runs out. Its
# constructors initialised the context that soap_new() had failed to
# allocate (a write through a null pointer), and copy() handed back a
# service whose context copy had failed. Now a service without a context
# is only deleted, and copy() returns null unless the copy is whole.
file(READ "${SERVICE}" text)

function(mend from to expected what)
  string(REPLACE "${from}" "" rest "${text}")
  string(LENGTH "${text}" before)
  string(LENGTH "${rest}" after)
  string(LENGTH "${from}" each)
  math(EXPR found "(${before} - ${after}) / ${each}")
  if(NOT found EQUAL expected)
    message(FATAL_ERROR "service-copy-out-of-memory: the generated ${what} has changed")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

mend("\tthis->soap_own = true;\n\tcwmpService_init("
     "\tthis->soap_own = true;\n\tif (this->soap)\n\t\tcwmpService_init("
     3 "constructors")
mend("{\tif (this->soap_own)\n\t{\tcwmpService::destroy();"
     "{\tif (this->soap_own && this->soap)\n\t{\tcwmpService::destroy();"
     1 "destructor")
mend("\tif (dup)\n\t{\tsoap_done(dup->soap);\n\t\tsoap_copy_context(dup->soap, this->soap);\n\t}\n\treturn dup;"
     "\tif (dup && (!dup->soap || (soap_done(dup->soap), !soap_copy_context(dup->soap, this->soap))))\n\t{\tdelete dup;\n\t\tdup = NULL;\n\t}\n\treturn dup;"
     1 "copy()")
file(WRITE "${SERVICE}" "${text}")
