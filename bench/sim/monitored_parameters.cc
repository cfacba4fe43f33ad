#include "sim/monitored_parameters.h"

#include <cstdio>

const char* const kMonitoredNames[kMonitoredCount] = {
    "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.TX_Power",
    "InternetGatewayDevice.DeviceInfo.SoftwareVersion",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR2",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP2",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ",
    "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.DHCPServerEnable",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Setting.Status",
    "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP1",
    "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress",
    "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMSI",
    "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMEI",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId",
    "InternetGatewayDevice.DeviceInfo.MemoryStatus.Free",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS",
    "InternetGatewayDevice.Time.CurrentLocalTime",
    "InternetGatewayDevice.DeviceInfo.ProcessStatus.CPUUsage",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.CellId",
    "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent",
    "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived",
    "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsReceived",
    "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsSent",
    "InternetGatewayDevice.DeviceInfo.UpTime",
    "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI",
    "InternetGatewayDevice.WEB_GUI.Network.Network_Mode.WANIPAddress",
    "InternetGatewayDevice.WEB_GUI.Network.ScanMode.Settings.PCILock",
    "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DnsServer",
    "InternetGatewayDevice.DeviceInfo.HardwareVersion",
    "InternetGatewayDevice.DeviceInfo.Manufacturer",
    "InternetGatewayDevice.DeviceInfo.ManufacturerOUI",
    "InternetGatewayDevice.DeviceInfo.ModelName",
    "InternetGatewayDevice.DeviceInfo.ModelNumber",
    "InternetGatewayDevice.DeviceInfo.Description",
    "InternetGatewayDevice.DeviceInfo.ProductClass",
    "InternetGatewayDevice.DeviceInfo.SerialNumber",
    "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1.Enable",
    "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.2.Enable",
    "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Enable",
    "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DL_DataRate_Current",
    "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.UL_DataRate_Current",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.PCI",
    "InternetGatewayDevice.WEB_GUI.Overview.LANStatus.MacAddress",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_Frequency",
    "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_Frequency",
    "InternetGatewayDevice.ManagementServer.ConnectionRequestURL",
};

namespace {

// Single names a router sends besides the monitored ones.
const char* const kSingleNames[] = {
    "InternetGatewayDevice.DeviceInfo.SpecVersion",
    "InternetGatewayDevice.DeviceInfo.ProvisioningCode",
    "InternetGatewayDevice.ManagementServer.ParameterKey",
    "InternetGatewayDevice.ManagementServer.PeriodicInformInterval",
    "InternetGatewayDevice.ManagementServer.URL",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.Band",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EARFCN",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.APN",
    "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.ConnectionTime",
    "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.ICCID",
};

// Names with an instance number, repeated for instances 1, 2, 3...
const char* const kTableNames[] = {
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.IPAddress",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.MACAddress",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.HostName",
    "InternetGatewayDevice.LANDevice.1.Hosts.Host.%d.Active",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.PCI",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.RSRP",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.RSRQ",
    "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.NeighbourCell.%d.EARFCN",
};

}  // namespace

std::vector<std::string> unmonitored_names(int count) {
  std::vector<std::string> names;
  if (count <= 0) return names;
  names.reserve(static_cast<size_t>(count));
  for (const char* name : kSingleNames) {
    if (static_cast<int>(names.size()) == count) return names;
    names.emplace_back(name);
  }
  char buf[160];
  for (int instance = 1; static_cast<int>(names.size()) < count; ++instance) {
    for (const char* pattern : kTableNames) {
      if (static_cast<int>(names.size()) == count) break;
      std::snprintf(buf, sizeof buf, pattern, instance);
      names.emplace_back(buf);
    }
  }
  return names;
}

std::vector<int> monitored_subset(int params) {
  std::vector<int> indices;
  int n = params < kMonitoredCount ? params : kMonitoredCount;
  if (n <= 0) return indices;
  for (int i = 0; i < n; ++i) indices.push_back(i);
  if (n < kMonitoredCount && indices.back() < kExportImsiIndex) indices.back() = kExportImsiIndex;
  return indices;
}
