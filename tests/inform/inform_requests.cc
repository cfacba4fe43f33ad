#include "inform_requests.h"

#include <gtest/gtest.h>

#include "raw_http.h"
#include "xml_query.h"

std::string parameter_xml(const Parameter &p) {
  return "<ParameterValueStruct><Name>" + p.name + "</Name><Value xsi:type=\"xsd:string\">" + p.value +
         "</Value></ParameterValueStruct>";
}

std::string device_id_xml(const Device &device) {
  return "<DeviceId><Manufacturer>" + device.manufacturer + "</Manufacturer><OUI>" + device.oui +
         "</OUI><ProductClass>" + device.product_class + "</ProductClass><SerialNumber>" +
         device.serial_number + "</SerialNumber></DeviceId>";
}

std::string parameter_list_xml(const std::vector<Parameter> &parameters, int declared) {
  if (declared < 0) declared = static_cast<int>(parameters.size());
  std::string xml = "<ParameterList soap-enc:arrayType=\"cwmp:ParameterValueStruct[" +
                    std::to_string(declared) + "]\">";
  for (const Parameter &p : parameters) xml += parameter_xml(p);
  return xml + "</ParameterList>";
}

std::string inform_xml(const std::string &device_xml, const std::string &list_xml) {
  return "<cwmp:Inform>" + device_xml +
         "<Event soap-enc:arrayType=\"cwmp:EventStruct[1]\"><EventStruct><EventCode>2 PERIODIC</EventCode>"
         "<CommandKey></CommandKey></EventStruct></Event>"
         "<MaxEnvelopes>1</MaxEnvelopes><CurrentTime>2019-05-01T10:20:30Z</CurrentTime>"
         "<RetryCount>0</RetryCount>" +
         list_xml + "</cwmp:Inform>";
}

std::string inform_request(const std::string &id, const std::string &body) {
  return post_request(soap_envelope("<cwmp:ID soap-env:mustUnderstand=\"1\">" + id + "</cwmp:ID>", body));
}

Device lte_router() { return {"TGT Networks", "00259E", "LTE ODU", "TGT19A00417"}; }

std::string lte_router_imsi() { return "001010123456789"; }

std::string lte_router_encoded_id() { return "00259E-LTE%20ODU-TGT19A00417"; }

std::vector<Parameter> lte_router_parameters() {
  const std::string igd = "InternetGatewayDevice.";
  const std::string wan = igd + "WANDevice.1.";
  const std::string ip = wan + "WANConnectionDevice.1.WANIPConnection.1.";
  const std::string net = wan + "X_TGT_WANNetConfigInfo.";
  const std::string lte = igd + "WEB_GUI.Network.LTE_Setting.";
  const std::string overview = igd + "WEB_GUI.Overview.";
  return {
      {igd + "DeviceSummary", "InternetGatewayDevice:1.4[](Baseline:1, EthernetLAN:2, Time:1, IPPing:1)"},
      {igd + "DeviceInfo.SpecVersion", "1.0"},
      {igd + "DeviceInfo.Manufacturer", "TGT Networks"},
      {igd + "DeviceInfo.ManufacturerOUI", "00259E"},
      {igd + "DeviceInfo.ModelName", "LTE ODU"},
      {igd + "DeviceInfo.ModelNumber", "ODU-300"},
      {igd + "DeviceInfo.Description", "Outdoor LTE CPE, band 3"},
      {igd + "DeviceInfo.ProductClass", "LTE ODU"},
      {igd + "DeviceInfo.SerialNumber", "TGT19A00417"},
      {igd + "DeviceInfo.HardwareVersion", "HW1.0"},
      {igd + "DeviceInfo.SoftwareVersion", "V2.1.0_build1234"},
      {igd + "DeviceInfo.ProvisioningCode", ""},
      {igd + "DeviceInfo.UpTime", "86412"},
      {igd + "DeviceInfo.X_TGT_IMSI", "001010123456789"},
      {igd + "DeviceInfo.MemoryStatus.Total", "126976"},
      {igd + "DeviceInfo.MemoryStatus.Free", "48212"},
      {igd + "DeviceInfo.ProcessStatus.CPUUsage", "7"},
      {igd + "ManagementServer.ConnectionRequestURL", "http://10.64.12.7:7547/tr069"},
      {igd + "ManagementServer.ParameterKey", ""},
      {igd + "Time.CurrentLocalTime", "2019-05-01T12:20:30+02:00"},
      {igd + "LANDevice.1.LANHostConfigManagement.DHCPServerEnable", "1"},
      {igd + "LANDevice.1.LANEthernetInterfaceConfig.1.Enable", "1"},
      {igd + "LANDevice.1.LANEthernetInterfaceConfig.2.Enable", "0"},
      {wan + "WANEthernetInterfaceConfig.Enable", "1"},
      {wan + "WANEthernetInterfaceConfig.Stats.BytesSent", "1234567890"},
      {wan + "WANEthernetInterfaceConfig.Stats.BytesReceived", "9876543210"},
      {wan + "WANEthernetInterfaceConfig.Stats.PacketsSent", "1234567"},
      {wan + "WANEthernetInterfaceConfig.Stats.PacketsReceived", "7654321"},
      {ip + "Uptime", "86390"},
      {ip + "ConnectionStatus", "Connected"},
      {ip + "ExternalIPAddress", "10.64.12.7"},
      {ip + "MACAddress", "00:25:9E:12:34:57"},
      {net + "CellId", "31606273"},
      {net + "EnodeBId", "123462"},
      {net + "RSRQ", "-10"},
      {net + "SINR1", "13"},
      {net + "SINR2", "11"},
      {net + "Band", "3"},
      {lte + "Setting.Status", "Enable"},
      {lte + "Status.RSRP1", "-89"},
      {lte + "Status.RSRP2", "-91"},
      {lte + "Status.RSRQ", "-10 dB"},
      {lte + "Status.PCI", "301"},
      {lte + "Status.DL_MCS", "QAM64"},
      {lte + "Status.UL_MCS", "QAM16"},
      {lte + "Status.TX_Power", "23"},
      {lte + "Status.DL_Frequency", "1815.0"},
      {lte + "Status.UL_Frequency", "1720.0"},
      {lte + "Status.EARFCN", "1300"},
      {igd + "WEB_GUI.Network.Network_Mode.WANIPAddress", "10.64.12.7"},
      {igd + "WEB_GUI.Network.ScanMode.Settings.PCILock", "0"},
      {overview + "DeviceInfo.IMSI", "001010123456789"},
      {overview + "DeviceInfo.IMEI", "356789012345678"},
      {overview + "LANStatus.MacAddress", "00:25:9E:12:34:56"},
      {overview + "LTEStatus.DnsServer", "10.0.0.53,10.0.0.54"},
      {overview + "LTEStatus.DL_DataRate_Current", "12500"},
      {overview + "LTEStatus.UL_DataRate_Current", "2100"},
  };
}

void expect_inform_response(const HttpAnswer &answer, const std::string &id) {
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  XmlQuery xml(answer.body);
  ASSERT_TRUE(xml.parsed()) << answer.raw;
  EXPECT_EQ(xml.count("/env:Envelope/env:Body/*"), 1) << answer.body;
  EXPECT_EQ(xml.count("/env:Envelope/env:Body/cwmp:InformResponse/*"), 1) << answer.body;
  EXPECT_EQ(xml.text("string(/env:Envelope/env:Body/cwmp:InformResponse/MaxEnvelopes)"), "0");
  if (id.empty()) {
    EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0) << answer.body;
  } else {
    EXPECT_EQ(xml.count("/env:Envelope/env:Header/*"), 1) << answer.body;
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID)"), id);
  }
}

bool is_internal_error_fault(const HttpAnswer &answer) {
  XmlQuery xml(answer.body);
  return answer.status_line == "HTTP/1.1 500 Internal Server Error" && xml.parsed() &&
         xml.text("string(/env:Envelope/env:Body/env:Fault/detail/cwmp:Fault/FaultCode)") == "8002";
}

void expect_internal_error_fault(const HttpAnswer &answer, const std::string &id) {
  EXPECT_EQ(answer.status_line, "HTTP/1.1 500 Internal Server Error");
  XmlQuery xml(answer.body);
  ASSERT_TRUE(xml.parsed()) << answer.raw;
  const std::string fault = "/env:Envelope/env:Body/env:Fault";
  EXPECT_EQ(xml.count("/env:Envelope/env:Body/*"), 1) << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/faultcode)"), "SOAP-ENV:Server") << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/faultstring)"), "CWMP fault") << answer.body;
  EXPECT_EQ(xml.count(fault + "/detail/*"), 1) << answer.body;
  EXPECT_EQ(xml.count(fault + "/detail/cwmp:Fault/*"), 2) << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/detail/cwmp:Fault/FaultCode)"), "8002") << answer.body;
  EXPECT_EQ(xml.text("string(" + fault + "/detail/cwmp:Fault/FaultString)"), "Internal error") << answer.body;
  if (id.empty()) {
    EXPECT_EQ(xml.count("/env:Envelope/env:Header"), 0) << answer.body;
  } else {
    EXPECT_EQ(xml.count("/env:Envelope/env:Header/*"), 1) << answer.body;
    EXPECT_EQ(xml.text("string(/env:Envelope/env:Header/cwmp:ID)"), id);
  }
}
