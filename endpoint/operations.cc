// The operations that the server accepts and answers without doing any work:
// each leaves its response at its defaults.
#include "soapcwmpService.h"

// Neither argument is named because neither is touched: the request is not read, and the response
// goes back as the caller passed it in. SOAP_OK only tells the caller that no fault is to be
// raised.
int cwmpService::GetParameterNames(_cwmp__GetParameterNames *, _cwmp__GetParameterNamesResponse *) {
  return SOAP_OK;
}
int cwmpService::GetParameterValues(_cwmp__GetParameterValues *, _cwmp__GetParameterValuesResponse *) {
  return SOAP_OK;
}
// Takes a single message where the other operations here take a request and a response; it is left
// unread too.
int cwmpService::GetParameterValuesResponse(_cwmp__GetParameterValuesResponse *) { return SOAP_OK; }
// Success here does not mean that a value was stored: the request's values are ignored.
int cwmpService::SetParameterValues(_cwmp__SetParameterValues *, _cwmp__SetParameterValuesResponse *) {
  return SOAP_OK;
}
int cwmpService::GetParameterAttributes(_cwmp__GetParameterAttributes *,
                                        _cwmp__GetParameterAttributesResponse *) {
  return SOAP_OK;
}
int cwmpService::SetParameterAttributes(_cwmp__SetParameterAttributes *,
                                        _cwmp__SetParameterAttributesResponse *) {
  return SOAP_OK;
}
// No transfer is started.
int cwmpService::Download(_cwmp__Download *, _cwmp__DownloadResponse *) { return SOAP_OK; }
int cwmpService::Upload(_cwmp__Upload *, _cwmp__UploadResponse *) { return SOAP_OK; }
int cwmpService::AddObject(_cwmp__AddObject *, _cwmp__AddObjectResponse *) { return SOAP_OK; }
int cwmpService::DeleteObject(_cwmp__DeleteObject *, _cwmp__DeleteObjectResponse *) { return SOAP_OK; }
int cwmpService::GetRPCMethods(_cwmp__GetRPCMethods *, _cwmp__GetRPCMethodsResponse *) { return SOAP_OK; }
