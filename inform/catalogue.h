// The parameters this server knows: the 49 monitored names (exported and
// shown in the device document), the key each one's value is recorded under
// in the handler's record, and the source of its document leaf. The one
// table every other list of the names is checked against (the simulator
// takes its names from here; the template and the tests are compared with
// it by units.catalogue_copies_test). Compile-time constants: complete
// before main runs, never written, read by every thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Where a document leaf takes its "_value" from.
enum class LeafSource {
  record,          // the handler records the value under record_key; the leaf shows it
  record_of_row_8, // row 9 alone: not recorded; the leaf shows what row 8 recorded
  manufacturer,    // the Inform's DeviceId strings
  oui,
  product_class,
  serial_number,
};

struct CatalogueRow {
  const char *name;  // full parameter name
  // The short name: the key of the handler's record under which the value
  // is recorded and from which the leaf reads it. The one exception is row 9
  // (WEB_GUI RSRQ): it has no short name of its own, and "RSRQ" here is only
  // where its leaf reads the value of row 8. nullptr for the four DeviceId
  // leaves, which are not recorded.
  const char *record_key;
  LeafSource source;

  // Whether the handler records this row's value under record_key.
  constexpr bool recorded() const { return source == LeafSource::record; }
};

// In the order of tlm_keys. Rows 9, 33, 34, 38 and 39 (1-based) are not
// recorded: the WEB_GUI RSRQ leaf shows the value recorded for the
// X_TGT_WANNetConfigInfo RSRQ, and the four DeviceInfo identity leaves show
// the Inform's DeviceId. "IMSI" is the short name of two rows.
inline constexpr CatalogueRow parameter_catalogue[] = {
#define ROW(name, short_name) {name, short_name, LeafSource::record}
    ROW("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime", "Uptime"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS", "UL_MCS"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.TX_Power", "TX_Power"),
    ROW("InternetGatewayDevice.DeviceInfo.SoftwareVersion", "SoftwareVersion"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR2", "SINR2"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1", "SINR1"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP2", "RSRP2"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ", "RSRQ"),
    {"InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ", "RSRQ", LeafSource::record_of_row_8},
    ROW("InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.DHCPServerEnable", "DHCPServerEnable"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Setting.Status", "LTEStatus"),
    ROW("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus", "ConnectionStatus"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP1", "RSRP1"),
    ROW("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress", "ExternalIPAddress"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMSI", "IMSI"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMEI", "IMEI"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId", "EnodeBId"),
    ROW("InternetGatewayDevice.DeviceInfo.MemoryStatus.Free", "Free"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS", "DL_MCS"),
    ROW("InternetGatewayDevice.Time.CurrentLocalTime", "CurrentLocalTime"),
    ROW("InternetGatewayDevice.DeviceInfo.ProcessStatus.CPUUsage", "CPUUsage"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.CellId", "CellId"),
    ROW("InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent", "BytesSent"),
    ROW("InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived", "BytesReceived"),
    ROW("InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsReceived", "PacketsReceived"),
    ROW("InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsSent", "PacketsSent"),
    ROW("InternetGatewayDevice.DeviceInfo.UpTime", "UpTime"),
    ROW("InternetGatewayDevice.DeviceInfo.X_TGT_IMSI", "IMSI"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.Network_Mode.WANIPAddress", "WANIPAddress"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.ScanMode.Settings.PCILock", "PCILock"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DnsServer", "DnsServer"),
    ROW("InternetGatewayDevice.DeviceInfo.HardwareVersion", "HardwareVersion"),
    {"InternetGatewayDevice.DeviceInfo.Manufacturer", nullptr, LeafSource::manufacturer},
    {"InternetGatewayDevice.DeviceInfo.ManufacturerOUI", nullptr, LeafSource::oui},
    ROW("InternetGatewayDevice.DeviceInfo.ModelName", "ModelName"),
    ROW("InternetGatewayDevice.DeviceInfo.ModelNumber", "ModelNumber"),
    ROW("InternetGatewayDevice.DeviceInfo.Description", "Description"),
    {"InternetGatewayDevice.DeviceInfo.ProductClass", nullptr, LeafSource::product_class},
    {"InternetGatewayDevice.DeviceInfo.SerialNumber", nullptr, LeafSource::serial_number},
    ROW("InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1.Enable", "LAN1Enable"),
    ROW("InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.2.Enable", "LAN2Enable"),
    ROW("InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Enable", "WANEthernetInterfaceConfigEnable"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DL_DataRate_Current", "DL_DataRate_Current"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.UL_DataRate_Current", "UL_DataRate_Current"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.PCI", "PCI"),
    ROW("InternetGatewayDevice.WEB_GUI.Overview.LANStatus.MacAddress", "MacAddress"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_Frequency", "DL_Frequency"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_Frequency", "UL_Frequency"),
    ROW("InternetGatewayDevice.ManagementServer.ConnectionRequestURL", "ConnectionRequestURL"),
#undef ROW
};
static_assert(std::size(parameter_catalogue) == 49);

// The monitored names, in catalogue order.
inline constexpr auto tlm_keys = [] {
  std::array<std::string_view, std::size(parameter_catalogue)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = parameter_catalogue[i].name;
  return names;
}();

// Index of row 28, the parameter whose value is the IMSI of the sender
// lines' host "IMSI-<imsi>".
inline constexpr std::size_t kExportImsiRow = 27;
static_assert(std::string_view(parameter_catalogue[kExportImsiRow].name) ==
              "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI");

// The catalogue row of `name`, or nullptr when it is not monitored: the
// whole name, byte for byte, case-sensitive. One hash of `name` and, as a
// rule, one comparison. Any thread.
[[nodiscard]] const CatalogueRow *catalogue_row(std::string_view name);
