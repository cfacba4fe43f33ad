// The program-wide namespace table, which the runtime installs in every new
// context. cwmpService_init installs the same rows again on every dispatch.
#include "soapH.h"
#include "cwmp.nsmap"
