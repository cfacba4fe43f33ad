// The request that makes the dashboard "LTE fleet": its widgets' fields as
// Zabbix 6.0 and 7.0 name them, its grid, and what it refuses.
#include "fleet_dashboard.h"

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;

namespace shipper {
namespace {

FleetDashboardInputs inputs(const std::string& version) {
  FleetDashboardInputs in;
  in.api_version = version;
  in.router_group_id = "22";
  in.self_host = "node1-cwmp";
  in.router_items = {
      {"InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP1", "RSRP, antenna 1"},
      {"InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1", "SINR, antenna 1"},
      {"InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ", "RSRQ"},
      {"InternetGatewayDevice.DeviceInfo.ProductClass", "Product class"},
      {"InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId", "eNodeB ID"},
      {"InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.CellId", "Cell ID"},
  };
  in.collector_items = {
      {"cwmp.sender_files.oldest_age", "Age of the oldest waiting sender file"},
      {"cwmp.values.delivered_rate", "Values delivered per second"},
      {"cwmp.values.rejected", "Values refused since the previous sample"},
      {"cwmp.collector.alive", "Collector port answers"},
      {"cwmp.fs.pfree[sender]", "Free space where sender files are written"},
      {"cwmp.fs.pfree[documents]", "Free space where device documents are written"},
  };
  return in;
}

json widgets_of(const FleetDashboardInputs& in) {
  json params;
  std::string error;
  EXPECT_TRUE(fleet_dashboard_request(in, params, error)) << error;
  EXPECT_EQ(params.value("name", ""), "LTE fleet");
  return params["pages"][0]["widgets"];
}

// The fields named `name` of the widget whose title starts with `title`.
json fields_named(const json& widgets, const std::string& title, const std::string& name) {
  json found = json::array();
  for (const auto& w : widgets)
    if (w.value("name", "").rfind(title, 0) == 0)
      for (const auto& f : w["fields"])
        if (f.value("name", "") == name) found.push_back(f);
  return found;
}

TEST(FleetDashboard, EachVersionNamesTheWidgetFieldsItsOwnWay) {
  const char* const kRsrpTable = "Weakest signal";
  const char* const kSinrTable = "Most interference";
  const char* const kCellTable = "Routers by cell";
  const char* const kStopped = "Routers that stopped reporting";
  const char* const kDelivered = "Values delivered";
  const struct {
    const char* why;
    const char* version;
    const char* widget;
    const char* field;
    json value;  // of the one field of that name
    int type;
  } kCases[] = {
      {"6.0: a column's field, then its index", "6.0.14", kRsrpTable, "columns.item.2", "RSRP, antenna 1", 1},
      {"7.0: the index first", "7.0.22", kRsrpTable, "columns.2.item", "RSRP, antenna 1", 1},
      {"items found by their names in the template", "6.0.14", kSinrTable, "columns.item.1", "Product class", 1},
      {"the first column is the host name", "7.0.22", kRsrpTable, "columns.0.data", 2, 0},
      {"6.0: a host group under the field's own name", "6.0.14", kRsrpTable, "groupids", "22", 2},
      {"7.0: a host group numbered", "7.0.22", kStopped, "groupids.0", "22", 2},
      {"worst first: bottom N", "6.0.14", kSinrTable, "order", 3, 0},
      {"the SINR table ordered by its SINR column", "7.0.22", kSinrTable, "column", 3, 0},
      {"6.0: 20 rows are a count", "6.0.14", kRsrpTable, "count", 20, 0},
      {"7.0: 20 rows are a host limit", "7.0.22", kRsrpTable, "show_lines", 20, 0},
      {"cells: ordered by the cell ID, ascending", "6.0.14", kCellTable, "order", 2, 0},
      {"6.0: a threshold's value, column then index", "6.0.14", kRsrpTable, "columnsthresholds.threshold.2.0",
       "-110", 1},
      {"7.0: column, field, index", "7.0.22", kRsrpTable, "columnsthresholds.2.threshold.0", "-110", 1},
      {"routers gone silent: the template's trigger", "6.0.14", kStopped, "problem",
       "No Inform for 3 periodic intervals", 1},
      {"6.0: a data set's host pattern", "6.0.14", kDelivered, "ds.hosts.0.0", "node1-cwmp", 1},
      {"7.0: the data set's index first", "7.0.22", kDelivered, "ds.0.items.0", "Values delivered per second", 1},
      {"refused values on the right axis, 6.0", "6.0.14", kDelivered, "ds.axisy.1", 1, 0},
      {"refused values on the right axis, 7.0", "7.0.22", kDelivered, "ds.1.axisy", 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const json found = fields_named(widgets_of(inputs(c.version)), c.widget, c.field);
    ASSERT_EQ(found.size(), 1u) << c.field;
    EXPECT_EQ(found[0]["value"], c.value);
    EXPECT_EQ(found[0]["type"], c.type);
  }
}

TEST(FleetDashboard, WidgetsFitTheGridWithoutOverlapEachWithItsOwnTitle) {
  const struct {
    const char* version;
    int columns;
  } kCases[] = {{"6.0.14", 24}, {"6.0.0", 24}, {"7.0.22", 72}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    const json widgets = widgets_of(inputs(c.version));
    EXPECT_EQ(widgets.size(), 10u);
    std::set<std::string> titles;
    std::set<std::pair<int, int>> cells;
    for (const auto& w : widgets) {
      const std::string title = w.value("name", "");
      EXPECT_FALSE(title.empty());
      EXPECT_TRUE(titles.insert(title).second) << "two widgets titled " << title;
      const int x = w["x"], y = w["y"], width = w["width"], height = w["height"];
      EXPECT_LE(x + width, c.columns) << title;
      EXPECT_LE(height, 32) << title;  // 6.0's tallest widget
      for (int i = x; i < x + width; ++i)
        for (int j = y; j < y + height; ++j) EXPECT_TRUE(cells.insert({i, j}).second) << title << " overlaps";
    }
  }
}

TEST(FleetDashboard, RefusesWhatItWasNotMadeFor) {
  const struct {
    const char* why;
    const char* version;
    const char* missing_key;  // dropped from the templates' items
    const char* error_part;
  } kCases[] = {
      {"6.4 has other widget fields", "6.4.0", "", "Zabbix API 6.4.0: the dashboard is made for Zabbix 6.0 and 7.0"},
      {"7.2", "7.2.3", "", "made for Zabbix 6.0 and 7.0 only"},
      {"5.0", "5.0.1", "", "made for Zabbix 6.0 and 7.0 only"},
      {"not a version", "seven", "", "Zabbix API seven:"},
      {"empty", "", "", "Zabbix API :"},
      {"router item gone from the template", "6.0.14", "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1",
       "router template item InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1;"},
      {"collector item gone", "7.0.22", "cwmp.collector.alive", "collector template item cwmp.collector.alive;"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FleetDashboardInputs in = inputs(c.version);
    in.router_items.erase(c.missing_key);
    in.collector_items.erase(c.missing_key);
    json params;
    std::string error;
    EXPECT_FALSE(fleet_dashboard_request(in, params, error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace shipper
