// The endpoint's own behaviours on top of the SOAP runtime, installed as
// callbacks on a context. soap_copy_context copies them, so installing them
// on the listening context covers every connection.
#pragma once

struct soap;

// Server header "ACS/1.1 By Vantrel"; "A connection Arrived...." before each
// request is read; the "No Content Recieved at " line for an empty POST; the
// must-understand fault text; fault 14 for an empty SOAP Body.
void install_endpoint_hooks(struct soap *soap);
