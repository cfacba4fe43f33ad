#include "internal_error_fault.h"

#include "soapH.h"

int internal_error_fault(struct soap *soap) {
  soap_receiver_fault(soap, "CWMP fault", nullptr);
  // Creates the detail element of the fault for this SOAP version.
  (void)soap_faultdetail(soap);
  SOAP_ENV__Detail *detail = soap->version == 2 ? soap->fault->SOAP_ENV__Detail : soap->fault->detail;
  _cwmp__Fault *fault = soap_new__cwmp__Fault(soap);
  if (!detail || !fault) return SOAP_FAULT;  // out of memory: the bare Server fault
  fault->FaultCode = soap_strdup(soap, "8002");
  fault->FaultString = soap_strdup(soap, "Internal error");
  detail->cwmp__Fault = fault;
  return SOAP_FAULT;
}
