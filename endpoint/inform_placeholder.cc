// Until the Inform handler is linked, an Inform is answered at once.
#include "soapcwmpService.h"

int cwmpService::Inform(_cwmp__Inform *, _cwmp__InformResponse *) { return SOAP_OK; }
