// The answer to an Inform that was not stored whole: the CWMP fault 8002
// "Internal error", on which a router keeps its values and sends the Inform
// again in a later session.
#pragma once

struct soap;

// Sets the context's fault to a SOAP Server fault ("SOAP-ENV:Server",
// "SOAP-ENV:Receiver" under SOAP 1.2) with the fault string "CWMP fault"
// and the detail <cwmp:Fault> with FaultCode 8002 and FaultString "Internal
// error", and returns SOAP_FAULT for the operation to return. The service
// layer then sends it with HTTP status 500 and the request's SOAP header.
int internal_error_fault(struct soap *soap);
