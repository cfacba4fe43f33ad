// Inform requests for the handler's tests: the Body of an Inform built from
// its parts, and the Inform of a realistic LTE router (the 49 monitored
// parameters with plausible values, among parameters the server ignores).
#pragma once

#include <string>
#include <vector>

// Monitored names the tests use by name.
namespace names {
inline const std::string kImsi = "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI";
inline const std::string kGuiImsi = "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMSI";
inline const std::string kUpTime = "InternetGatewayDevice.DeviceInfo.UpTime";
inline const std::string kFree = "InternetGatewayDevice.DeviceInfo.MemoryStatus.Free";
inline const std::string kDescription = "InternetGatewayDevice.DeviceInfo.Description";
inline const std::string kModelName = "InternetGatewayDevice.DeviceInfo.ModelName";
inline const std::string kModelNumber = "InternetGatewayDevice.DeviceInfo.ModelNumber";
inline const std::string kHardwareVersion = "InternetGatewayDevice.DeviceInfo.HardwareVersion";
inline const std::string kSoftwareVersion = "InternetGatewayDevice.DeviceInfo.SoftwareVersion";
inline const std::string kManufacturer = "InternetGatewayDevice.DeviceInfo.Manufacturer";
inline const std::string kManufacturerOui = "InternetGatewayDevice.DeviceInfo.ManufacturerOUI";
inline const std::string kProductClass = "InternetGatewayDevice.DeviceInfo.ProductClass";
inline const std::string kSerialNumber = "InternetGatewayDevice.DeviceInfo.SerialNumber";
inline const std::string kDnsServer = "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DnsServer";
inline const std::string kDlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS";
inline const std::string kUlMcs = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS";
inline const std::string kWanRsrq = "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ";
inline const std::string kGuiRsrq = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ";
inline const std::string kLan1Enable = "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1.Enable";
inline const std::string kConnectionRequestUrl = "InternetGatewayDevice.ManagementServer.ConnectionRequestURL";
inline const std::string kExternalIp =
    "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress";
}  // namespace names

// Texts as they go into the XML: markup, references and raw bytes pass
// through unescaped, so that a test can send exactly what it means.
struct Parameter {
  std::string name, value;
};

struct Device {
  std::string manufacturer, oui, product_class, serial_number;
};

// One ParameterValueStruct, its Value typed xsd:string.
std::string parameter_xml(const Parameter &parameter);
// <DeviceId> with the four texts.
std::string device_id_xml(const Device &device);
// <ParameterList> with one ParameterValueStruct per parameter and an arrayType of `declared` items, by default as many as
// there are.
std::string parameter_list_xml(const std::vector<Parameter> &parameters, int declared = -1);
// The content of the SOAP Body: an Inform with `device_xml` (may be empty:
// no DeviceId), one periodic event, and `list_xml` (may be empty: no
// ParameterList).
std::string inform_xml(const std::string &device_xml, const std::string &list_xml);
// A whole HTTP request carrying that Body, with a cwmp:ID header.
std::string inform_request(const std::string &id, const std::string &body);

// The realistic router: its identity, its IMSI, and the list it sends (all
// 49 monitored parameters in the router's own order, with parameters the
// server ignores in between). Its console line, sender lines and document
// are the golden files realistic_*.
Device lte_router();
std::string lte_router_imsi();
std::vector<Parameter> lte_router_parameters();
// Its identifier as the server encodes it.
std::string lte_router_encoded_id();

struct HttpAnswer;
// Checks that `answer` is the InformResponse: HTTP 200, MaxEnvelopes 0 and
// nothing else, the request's cwmp:ID `id` echoed (no header at all when
// `id` is empty).
void expect_inform_response(const HttpAnswer &answer, const std::string &id);
// Checks that `answer` is the CWMP fault 8002 "Internal error" of an Inform
// that was not stored whole: HTTP 500, a SOAP Server fault "CWMP fault"
// whose detail is the cwmp:Fault, the request's cwmp:ID `id` echoed.
void expect_internal_error_fault(const HttpAnswer &answer, const std::string &id);
// Whether `answer` is that fault (no test failure when it is not).
bool is_internal_error_fault(const HttpAnswer &answer);
