// The catalogue against its table, written out here as the independent
// expectation: count, order, short names, leaf sources, and the lookup.
// Facts that follow from the table (how many rows are recorded, which have
// no short name, row 28's index, pinned by a static_assert in catalogue.h)
// are checked by these rows, not restated.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue.h"

namespace {

// One row as the tests expect it. short_name is the name a row is recorded under, while leaf says
// where its value is read from, so the two are kept apart: row 9 has no short_name, yet its leaf
// reads "RSRQ".
struct ExpectedRow {
  int number;  // 1-based position in tlm_keys
  const char *name;
  const char *short_name;  // nullptr: none
  struct {
    LeafSource source;
    // Null for the four rows whose source is an identity field (33, 34, 38, 39).
    const char *record_key;
  } leaf;
};

// The order is part of the expectation: the tests pair kTable[i] with tlm_keys[i] and
// parameter_catalogue[i]. A row added or moved shifts the numbers after it, and with them the row
// numbers and totals (49, 44, 43) written in the tests below.
const ExpectedRow kTable[] = {
    {1, "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime", "Uptime", {LeafSource::record, "Uptime"}},
    {2, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_MCS", "UL_MCS", {LeafSource::record, "UL_MCS"}},
    {3, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.TX_Power", "TX_Power", {LeafSource::record, "TX_Power"}},
    {4, "InternetGatewayDevice.DeviceInfo.SoftwareVersion", "SoftwareVersion", {LeafSource::record, "SoftwareVersion"}},
    {5, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR2", "SINR2", {LeafSource::record, "SINR2"}},
    {6, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1", "SINR1", {LeafSource::record, "SINR1"}},
    {7, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP2", "RSRP2", {LeafSource::record, "RSRP2"}},
    {8, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ", "RSRQ", {LeafSource::record, "RSRQ"}},
    {9, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRQ", nullptr, {LeafSource::record, "RSRQ"}},
    {10, "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.DHCPServerEnable", "DHCPServerEnable", {LeafSource::record, "DHCPServerEnable"}},
    {11, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Setting.Status", "LTEStatus", {LeafSource::record, "LTEStatus"}},
    {12, "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus", "ConnectionStatus", {LeafSource::record, "ConnectionStatus"}},
    {13, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP1", "RSRP1", {LeafSource::record, "RSRP1"}},
    {14, "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress", "ExternalIPAddress", {LeafSource::record, "ExternalIPAddress"}},
    {15, "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMSI", "IMSI", {LeafSource::record, "IMSI"}},
    {16, "InternetGatewayDevice.WEB_GUI.Overview.DeviceInfo.IMEI", "IMEI", {LeafSource::record, "IMEI"}},
    {17, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId", "EnodeBId", {LeafSource::record, "EnodeBId"}},
    {18, "InternetGatewayDevice.DeviceInfo.MemoryStatus.Free", "Free", {LeafSource::record, "Free"}},
    {19, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_MCS", "DL_MCS", {LeafSource::record, "DL_MCS"}},
    {20, "InternetGatewayDevice.Time.CurrentLocalTime", "CurrentLocalTime", {LeafSource::record, "CurrentLocalTime"}},
    {21, "InternetGatewayDevice.DeviceInfo.ProcessStatus.CPUUsage", "CPUUsage", {LeafSource::record, "CPUUsage"}},
    {22, "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.CellId", "CellId", {LeafSource::record, "CellId"}},
    {23, "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent", "BytesSent", {LeafSource::record, "BytesSent"}},
    {24, "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived", "BytesReceived", {LeafSource::record, "BytesReceived"}},
    {25, "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsReceived", "PacketsReceived", {LeafSource::record, "PacketsReceived"}},
    {26, "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsSent", "PacketsSent", {LeafSource::record, "PacketsSent"}},
    {27, "InternetGatewayDevice.DeviceInfo.UpTime", "UpTime", {LeafSource::record, "UpTime"}},
    {28, "InternetGatewayDevice.DeviceInfo.X_TGT_IMSI", "IMSI", {LeafSource::record, "IMSI"}},
    {29, "InternetGatewayDevice.WEB_GUI.Network.Network_Mode.WANIPAddress", "WANIPAddress", {LeafSource::record, "WANIPAddress"}},
    {30, "InternetGatewayDevice.WEB_GUI.Network.ScanMode.Settings.PCILock", "PCILock", {LeafSource::record, "PCILock"}},
    {31, "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DnsServer", "DnsServer", {LeafSource::record, "DnsServer"}},
    {32, "InternetGatewayDevice.DeviceInfo.HardwareVersion", "HardwareVersion", {LeafSource::record, "HardwareVersion"}},
    {33, "InternetGatewayDevice.DeviceInfo.Manufacturer", nullptr, {LeafSource::manufacturer, nullptr}},
    {34, "InternetGatewayDevice.DeviceInfo.ManufacturerOUI", nullptr, {LeafSource::oui, nullptr}},
    {35, "InternetGatewayDevice.DeviceInfo.ModelName", "ModelName", {LeafSource::record, "ModelName"}},
    {36, "InternetGatewayDevice.DeviceInfo.ModelNumber", "ModelNumber", {LeafSource::record, "ModelNumber"}},
    {37, "InternetGatewayDevice.DeviceInfo.Description", "Description", {LeafSource::record, "Description"}},
    {38, "InternetGatewayDevice.DeviceInfo.ProductClass", nullptr, {LeafSource::product_class, nullptr}},
    {39, "InternetGatewayDevice.DeviceInfo.SerialNumber", nullptr, {LeafSource::serial_number, nullptr}},
    {40, "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1.Enable", "LAN1Enable", {LeafSource::record, "LAN1Enable"}},
    {41, "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.2.Enable", "LAN2Enable", {LeafSource::record, "LAN2Enable"}},
    {42, "InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.Enable", "WANEthernetInterfaceConfigEnable", {LeafSource::record, "WANEthernetInterfaceConfigEnable"}},
    {43, "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.DL_DataRate_Current", "DL_DataRate_Current", {LeafSource::record, "DL_DataRate_Current"}},
    {44, "InternetGatewayDevice.WEB_GUI.Overview.LTEStatus.UL_DataRate_Current", "UL_DataRate_Current", {LeafSource::record, "UL_DataRate_Current"}},
    {45, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.PCI", "PCI", {LeafSource::record, "PCI"}},
    {46, "InternetGatewayDevice.WEB_GUI.Overview.LANStatus.MacAddress", "MacAddress", {LeafSource::record, "MacAddress"}},
    {47, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.DL_Frequency", "DL_Frequency", {LeafSource::record, "DL_Frequency"}},
    {48, "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.UL_Frequency", "UL_Frequency", {LeafSource::record, "UL_Frequency"}},
    {49, "InternetGatewayDevice.ManagementServer.ConnectionRequestURL", "ConnectionRequestURL", {LeafSource::record, "ConnectionRequestURL"}},
};

// Building a std::string from a null pointer is undefined, so null becomes a text of its own. Two
// null keys then compare equal, and a null against a real key fails with a readable message.
std::string text_or_none(const char *text) { return text ? text : "(none)"; }

TEST(Catalogue, MonitoredNamesAreTheTableInItsOrder) {
  // Both sizes are asserted, not just expected, because the loop indexes kTable up to the size of
  // tlm_keys.
  ASSERT_EQ(std::size(kTable), 49u);
  ASSERT_EQ(tlm_keys.size(), 49u);
  for (size_t i = 0; i < tlm_keys.size(); ++i) {
    SCOPED_TRACE(kTable[i].number);
    // Checks the table itself: later tests pick rows by this number, so it must match the
    // position, number 1 at index 0.
    EXPECT_EQ(kTable[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(tlm_keys[i], kTable[i].name);
  }
  // The set drops repeated names, so a duplicate would leave it with fewer than 49 entries.
  EXPECT_EQ(std::set<std::string_view>(tlm_keys.begin(), tlm_keys.end()).size(), 49u)
      << "no name twice";
}

// The record key is the short name, but for row 9: no short name, yet its
// leaf reads the record under row 8's.
TEST(Catalogue, ShortNamesAndLeafSourcesFollowTheTable) {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const ExpectedRow &want = kTable[i];
    const CatalogueRow &row = parameter_catalogue[i];
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(row.name, want.name);
    EXPECT_EQ(row.recorded(), want.short_name != nullptr);
    // Row 9 has to be left out here: its record_key is "RSRQ" although the table gives it no short
    // name.
    if (want.short_name != nullptr) {
      EXPECT_STREQ(row.record_key, want.short_name);
    }
    // Both directions count: row 9 must have this source and no other row may.
    EXPECT_EQ(row.source == LeafSource::record_of_row_8, want.number == 9);
    // The catalogue gives row 9 a source value of its own where the table says plain record, so
    // that value is folded into record before comparing. Other sources are compared as they are,
    // e.g. row 33 as manufacturer.
    EXPECT_EQ(row.source == LeafSource::record_of_row_8 ? LeafSource::record : row.source, want.leaf.source);
    EXPECT_EQ(text_or_none(row.record_key), text_or_none(want.leaf.record_key));
  }
}

TEST(Catalogue, CatalogueRowFindsEveryRowByItsWholeName) {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    SCOPED_TRACE(kTable[i].name);
    // A copy: the lookup compares bytes, not the table's own pointers.
    const std::string name = kTable[i].name;
    // Compares addresses, so the lookup must return the catalogue's own entry at the same index,
    // not a row with equal contents or one that shares its key.
    EXPECT_EQ(catalogue_row(name), &parameter_catalogue[i]);
  }
}

TEST(Catalogue, LookupsCompareWholeNamesExactly) {
  // Near misses, each off in one way: letter case, a byte too many at either end, a byte too few,
  // another instance number. They would expose a lookup that folds case, trims, or compares only
  // up to the shorter length.
  const struct {
    const char *why;
    // A std::string, not a char pointer, so that the NUL entry keeps its length: the name has 39
    // bytes and the NUL is the 40th. A lookup that stopped at the NUL would take it for row 27.
    std::string name;
  } kUnknown[] = {
      {"row 28 in small letters", "internetgatewaydevice.deviceinfo.x_tgt_imsi"},
      {"row 27 with a final dot", "InternetGatewayDevice.DeviceInfo.UpTime."},
      {"row 40 with instance 3", "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.3.Enable"},
      {"a prefix of row 27", "InternetGatewayDevice.DeviceInfo.UpTim"},
      {"row 27 with a leading blank", " InternetGatewayDevice.DeviceInfo.UpTime"},
      {"row 27 and a NUL", std::string("InternetGatewayDevice.DeviceInfo.UpTime\0", 40)},
      {"empty", ""},
  };
  for (const auto &c : kUnknown) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(catalogue_row(c.name), nullptr);
  }
  // Rows 27 and 1 have keys that differ only in the case of one letter, so each full name must
  // lead to its own spelling.
  EXPECT_STREQ(catalogue_row("InternetGatewayDevice.DeviceInfo.UpTime")->record_key, "UpTime");
  EXPECT_STREQ(
      catalogue_row("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime")->record_key,
      "Uptime");
}

}  // namespace
