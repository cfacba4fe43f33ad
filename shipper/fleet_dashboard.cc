#include "fleet_dashboard.h"

#include <cstdlib>
#include <vector>

using nlohmann::json;

namespace shipper {
namespace {

// Zabbix 6.0 stores a list field as one field per value, all of one name,
// and puts a column's or data set's index last ("columns.item.2"); 7.0
// numbers the values ("groupids.0") and puts the index first
// ("columns.2.item"). 7.0's grid has 72 columns where 6.0 has 24.
enum class Layout { v60, v70 };

bool layout_of(const std::string& version, Layout& layout) {
  char* end = nullptr;
  const long major = std::strtol(version.c_str(), &end, 10);
  if (end == version.c_str() || *end != '.') return false;
  const long minor = std::strtol(end + 1, &end, 10);
  if (major == 6 && minor == 0) {
    layout = Layout::v60;
    return true;
  }
  if (major == 7 && minor == 0) {
    layout = Layout::v70;
    return true;
  }
  return false;
}

enum FieldType { kInteger = 0, kText = 1, kHostGroup = 2 };

class Fields {
 public:
  explicit Fields(Layout layout) : layout_(layout) {}

  void integer(const std::string& name, int value) { add(kInteger, name, value); }
  void text(const std::string& name, const std::string& value) { add(kText, name, value); }
  // The first (here: only) value of a list field.
  void first_group(const std::string& name, const std::string& id) {
    add(kHostGroup, layout_ == Layout::v60 ? name : name + ".0", id);
  }
  // Field `field` of entry `index` of the list `list`, e.g. a column.
  std::string of(const std::string& list, int index, const std::string& field) const {
    const std::string i = std::to_string(index);
    return layout_ == Layout::v60 ? list + "." + field + "." + i : list + "." + i + "." + field;
  }
  // Value `sub` of field `field` of entry `index` (a threshold, a pattern).
  std::string of(const std::string& list, int index, const std::string& field, int sub) const {
    return of(list, index, field) + "." + std::to_string(sub);
  }

  Layout layout() const { return layout_; }
  const json& list() const { return list_; }

 private:
  void add(int type, const std::string& name, const json& value) {
    list_.push_back({{"type", type}, {"name", name}, {"value", value}});
  }

  Layout layout_;
  json list_ = json::array();
};

// A place on the 24-column grid of 6.0; 7.0's is three times as fine.
struct Place {
  int x, y, width, height;
};

json widget(const std::string& type, const std::string& title, Place p, const Fields& fields) {
  const int scale = fields.layout() == Layout::v60 ? 1 : 3;
  return {{"type", type},
          {"name", title},
          {"x", p.x * scale},
          {"y", p.y},
          {"width", p.width * scale},
          {"height", p.height},
          {"view_mode", 0},
          {"fields", fields.list()}};
}

// A Top hosts column: the host's name, or the value of an item (by key).
struct Column {
  std::string title;
  std::string item_key;  // empty: the host name
  // Cell colours: `base_color` below the first threshold, then the colour
  // of the highest threshold the value reaches.
  std::string base_color;
  std::vector<std::pair<std::string, std::string>> thresholds;  // value, colour
};

constexpr int kColumnItemValue = 1;
constexpr int kColumnHostName = 2;
constexpr int kOrderTopN = 2;
constexpr int kOrderBottomN = 3;

const char* const kRed = "FF465C";
const char* const kYellow = "FFD54F";
const char* const kGreen = "0EC9AC";

// The router template's items the widgets show.
const char* const kRsrp = "InternetGatewayDevice.WEB_GUI.Network.LTE_Setting.Status.RSRP1";
const char* const kSinr = "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1";
const char* const kRsrq = "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ";
const char* const kProductClass = "InternetGatewayDevice.DeviceInfo.ProductClass";
const char* const kEnodeB = "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId";
const char* const kCell = "InternetGatewayDevice.WANDevice.1.X_TGT_WANNetConfigInfo.CellId";

// The collector template's.
const char* const kOldestAge = "cwmp.sender_files.oldest_age";
const char* const kDeliveredRate = "cwmp.values.delivered_rate";
const char* const kRejected = "cwmp.values.rejected";
const char* const kCollectorAlive = "cwmp.collector.alive";
const char* const kFreeSender = "cwmp.fs.pfree[sender]";
const char* const kFreeDocuments = "cwmp.fs.pfree[documents]";

class Builder {
 public:
  Builder(const FleetDashboardInputs& in, Layout layout) : in_(in), layout_(layout) {}

  // The name of an item, or "" with the key noted as missing.
  std::string router_item(const std::string& key) { return name_of(in_.router_items, key, "router"); }
  std::string collector_item(const std::string& key) { return name_of(in_.collector_items, key, "collector"); }
  const std::vector<std::string>& missing() const { return missing_; }

  json top_hosts(const std::string& title, Place place, const std::vector<Column>& columns, int order_column,
                 int order, int rows) {
    Fields f(layout_);
    f.first_group("groupids", in_.router_group_id);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      const Column& c = columns[i];
      f.text(f.of("columns", i, "name"), c.title);
      f.integer(f.of("columns", i, "data"), c.item_key.empty() ? kColumnHostName : kColumnItemValue);
      f.text(f.of("columns", i, "item"), c.item_key.empty() ? "" : router_item(c.item_key));
      if (layout_ == Layout::v60) {
        f.text(f.of("columns", i, "timeshift"), "");
        f.text(f.of("columns", i, "aggregate_interval"), "1h");
      } else {
        f.integer(f.of("columns", i, "decimal_places"), 1);
      }
      f.integer(f.of("columns", i, "aggregate_function"), 0);
      f.integer(f.of("columns", i, "display"), 1);
      f.integer(f.of("columns", i, "history"), 1);
      f.text(f.of("columns", i, "min"), "");
      f.text(f.of("columns", i, "max"), "");
      f.text(f.of("columns", i, "base_color"), c.base_color);
      f.text(f.of("columns", i, "text"), "");
      for (int t = 0; t < static_cast<int>(c.thresholds.size()); ++t) {
        f.text(f.of("columnsthresholds", i, "color", t), c.thresholds[t].second);
        f.text(f.of("columnsthresholds", i, "threshold", t), c.thresholds[t].first);
      }
    }
    f.integer("column", order_column);
    f.integer("order", order);
    f.integer(layout_ == Layout::v60 ? "count" : "show_lines", rows);
    return widget("tophosts", title, place, f);
  }

  json problems(const std::string& title, Place place, const std::string& name_filter) {
    Fields f(layout_);
    f.first_group("groupids", in_.router_group_id);
    f.text("problem", name_filter);
    f.integer("show_lines", 25);
    return widget("problems", title, place, f);
  }

  json problems_by_severity(const std::string& title, Place place) {
    Fields f(layout_);
    f.first_group("groupids", in_.router_group_id);
    f.integer("show_type", 1);  // totals, one box per severity
    return widget("problemsbysv", title, place, f);
  }

  // A graph of items of the self-monitoring host, each {key, colour, right axis}.
  struct Series {
    const char* key;
    const char* color;
    bool right_axis;
  };
  json pipeline_graph(const std::string& title, Place place, const std::vector<Series>& series,
                      bool staircase = false) {
    Fields f(layout_);
    for (int i = 0; i < static_cast<int>(series.size()); ++i) {
      f.text(f.of("ds", i, "hosts", 0), in_.self_host);
      f.text(f.of("ds", i, "items", 0), collector_item(series[i].key));
      f.text(f.of("ds", i, "color"), series[i].color);
      if (series[i].right_axis) f.integer(f.of("ds", i, "axisy"), 1);
      if (staircase) f.integer(f.of("ds", i, "type"), 2);
    }
    return widget("svggraph", title, place, f);
  }

 private:
  std::string name_of(const std::map<std::string, std::string>& items, const std::string& key,
                      const char* which) {
    const auto found = items.find(key);
    if (found != items.end() && !found->second.empty()) return found->second;
    missing_.push_back(std::string(which) + " template item " + key);
    return "";
  }

  const FleetDashboardInputs& in_;
  Layout layout_;
  std::vector<std::string> missing_;
};

}  // namespace

bool fleet_dashboard_request(const FleetDashboardInputs& in, json& params, std::string& error) {
  Layout layout;
  if (!layout_of(in.api_version, layout)) {
    error = "Zabbix API " + in.api_version + ": the dashboard is made for Zabbix 6.0 and 7.0 only";
    return false;
  }
  if (in.router_group_id.empty() || in.self_host.empty()) {
    error = "no router host group or no self-monitoring host name";
    return false;
  }
  Builder b(in, layout);

  // Columns of the radio tables: worst first by the column they are
  // ordered by, coloured by the template's weak limits and common LTE
  // "good" bands.
  const Column host{"Router", "", "", {}};
  const Column product{"Product", kProductClass, "", {}};
  const Column rsrp{"RSRP", kRsrp, kRed, {{"-110", kYellow}, {"-90", kGreen}}};
  const Column sinr{"SINR", kSinr, kRed, {{"0", kYellow}, {"13", kGreen}}};
  const Column rsrq{"RSRQ", kRsrq, kRed, {{"-15", kYellow}, {"-10", kGreen}}};
  const std::vector<Column> radio = {host, product, rsrp, sinr, rsrq};

  json widgets = json::array();
  widgets.push_back(b.problems_by_severity("Router problems by severity", {0, 0, 8, 4}));
  widgets.push_back(b.problems("Routers that stopped reporting (no Inform for 3 periodic intervals)", {8, 0, 16, 4},
                               kNoInformProblem));
  widgets.push_back(
      b.top_hosts("Weakest signal (RSRP): 20 worst routers", {0, 4, 8, 10}, radio, 2, kOrderBottomN, 20));
  widgets.push_back(
      b.top_hosts("Most interference (SINR): 20 worst routers", {8, 4, 8, 10}, radio, 3, kOrderBottomN, 20));
  widgets.push_back(
      b.top_hosts("Poorest quality (RSRQ): 20 worst routers", {16, 4, 8, 10}, radio, 4, kOrderBottomN, 20));
  // Widgets cannot group hosts by an item's value: the routers of one cell
  // are listed together, sorted by cell ID (a cell's ID includes its eNodeB).
  widgets.push_back(b.top_hosts("Routers by cell (sorted by cell ID)", {0, 14, 12, 10},
                                {{"Cell ID", kCell, "", {}}, {"eNodeB ID", kEnodeB, "", {}}, host, sinr, rsrp}, 0,
                                kOrderTopN, 100));
  widgets.push_back(b.pipeline_graph("Pipeline backlog: oldest file (s)", {12, 14, 6, 5},
                                     {{kOldestAge, "FF465C", false}}));
  widgets.push_back(b.pipeline_graph("Values delivered/s, refused/sample",
                                     {18, 14, 6, 5},
                                     {{kDeliveredRate, "0EC9AC", false}, {kRejected, "FF465C", true}}));
  widgets.push_back(b.pipeline_graph("Collector up (1) or down (0)", {12, 19, 6, 5},
                                     {{kCollectorAlive, "2AB5FF", false}}, true));
  widgets.push_back(b.pipeline_graph("Collector's free disk space (%)", {18, 19, 6, 5},
                                     {{kFreeSender, "524BBC", false}, {kFreeDocuments, "FFD54F", false}}));

  if (!b.missing().empty()) {
    error = "not in Zabbix:";
    for (const auto& m : b.missing()) error += " " + m + ";";
    error += " import zabbix/cwmp_lte_router_template.yaml and zabbix/cwmp_collector_template.yaml";
    return false;
  }
  params = {{"name", kFleetDashboardName},
            {"display_period", 30},
            {"auto_start", 1},
            {"private", 0},
            {"pages", {{{"widgets", widgets}}}}};
  return true;
}

}  // namespace shipper
