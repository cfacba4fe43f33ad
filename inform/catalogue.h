// The parameters this server knows: the 49 monitored names (exported and
// shown in the device document), each one's short name in the handler's
// record and the source of its document leaf. Compile-time constants:
// complete before main runs, never written, read by every thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Where a document leaf takes its "_value" from.
enum class LeafSource {
  record,         // the handler's record, under CatalogueRow::record_key
  manufacturer,   // the Inform's DeviceId strings
  oui,
  product_class,
  serial_number,
};

struct CatalogueRow {
  const char *name;        // full parameter name
  const char *short_name;  // key in the record, or nullptr: not recorded
  LeafSource source;
  const char *record_key;  // for LeafSource::record, else nullptr
};

// In the order of tlm_keys. Rows 9, 33, 34, 38 and 39 (1-based) have no
// short name: the WEB_GUI RSRQ leaf shows the value recorded for the
// X_TGT_WANNetConfigInfo RSRQ, and the four DeviceInfo identity leaves show
// the Inform's DeviceId. "IMSI" is the short name of two rows.
inline constexpr CatalogueRow parameter_catalogue[] = {
#define ROW(name, short_name) {name, short_name, LeafSource::record, short_name}
    ROW("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime", "Uptime"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS", "UL_MCS"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.TX_Power", "TX_Power"),
    ROW("InternetGatewayDevice.DeviceInfo.SoftwareVersion", "SoftwareVersion"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR2", "SINR2"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1", "SINR1"),
    ROW("InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP2", "RSRP2"),
    ROW("InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ", "RSRQ"),
    {"InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ", nullptr, LeafSource::record, "RSRQ"},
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
    {"InternetGatewayDevice.DeviceInfo.Manufacturer", nullptr, LeafSource::manufacturer, nullptr},
    {"InternetGatewayDevice.DeviceInfo.ManufacturerOUI", nullptr, LeafSource::oui, nullptr},
    ROW("InternetGatewayDevice.DeviceInfo.ModelName", "ModelName"),
    ROW("InternetGatewayDevice.DeviceInfo.ModelNumber", "ModelNumber"),
    ROW("InternetGatewayDevice.DeviceInfo.Description", "Description"),
    {"InternetGatewayDevice.DeviceInfo.ProductClass", nullptr, LeafSource::product_class, nullptr},
    {"InternetGatewayDevice.DeviceInfo.SerialNumber", nullptr, LeafSource::serial_number, nullptr},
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

inline constexpr std::size_t kMonitoredCount = std::size(parameter_catalogue);
static_assert(kMonitoredCount == 49);

namespace catalogue_detail {

constexpr auto names_of_catalogue() {
  std::array<std::string_view, kMonitoredCount> names{};
  for (std::size_t i = 0; i < kMonitoredCount; ++i) names[i] = parameter_catalogue[i].name;
  return names;
}

struct ShortNamePair {
  std::string_view name, short_name;
};

constexpr std::size_t count_short_names() {
  std::size_t n = 0;
  for (const auto &row : parameter_catalogue) n += row.short_name != nullptr;
  return n;
}

constexpr auto short_names_of_catalogue() {
  std::array<ShortNamePair, count_short_names()> pairs{};
  std::size_t n = 0;
  for (const auto &row : parameter_catalogue) {
    if (row.short_name != nullptr) pairs[n++] = {row.name, row.short_name};
  }
  return pairs;
}

}  // namespace catalogue_detail

// The monitored names, in catalogue order.
inline constexpr std::array<std::string_view, kMonitoredCount> tlm_keys =
    catalogue_detail::names_of_catalogue();

// (full name, short name) for the 44 monitored names that have one.
inline constexpr auto short_name_table = catalogue_detail::short_names_of_catalogue();
static_assert(short_name_table.size() == 44);

// The catalogue row of `name`, or nullptr when it is not monitored: one scan
// answers both lookups below. Same comparison.
[[nodiscard]] const CatalogueRow *catalogue_row(std::string_view name);

// Whether `name` is one of tlm_keys: the whole name, byte for byte,
// case-sensitive.
[[nodiscard]] bool is_monitored(std::string_view name);

// The short name under which the handler records the value of `name`, or
// nullptr for a name without one (not monitored, or one of the five
// monitored names whose leaf is filled from elsewhere). Same comparison.
[[nodiscard]] const char *short_name_of(std::string_view name);
