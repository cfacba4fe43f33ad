// The lists of the monitored names kept outside the catalogue, each read
// from its own file and compared with the catalogue: the Zabbix template's
// trapper items, and the item types of the end-to-end test. (The bench's
// simulator takes its names from the catalogue itself; the catalogue's own
// test holds the table written out.) A copy that drifts fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "test_files.h"

namespace {

std::string trimmed(const std::string &line) {
  size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : line.substr(first);
}

// The text between the first pair of single quotes after `prefix`, or "".
std::string quoted_after(const std::string &line, const std::string &prefix) {
  if (line.rfind(prefix, 0) != 0) return "";
  size_t open = line.find('\'', prefix.size());
  size_t close = open == std::string::npos ? open : line.find('\'', open + 1);
  return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// The key of every item of type TRAP, in file order: the "key:" line that
// follows its "type: TRAP" line.
std::vector<std::string> trapper_item_keys(const std::string &yaml) {
  std::vector<std::string> keys;
  bool in_trapper = false;
  for (const std::string &raw : units_test::split_lines(yaml)) {
    const std::string line = trimmed(raw);
    if (line == "type: TRAP") {
      in_trapper = true;
    } else if (in_trapper && line.rfind("key:", 0) == 0) {
      keys.push_back(quoted_after(line, "key:"));
      in_trapper = false;
    }
  }
  return keys;
}

// Every other key the template names (graph items, master items).
std::vector<std::string> all_keys(const std::string &yaml) {
  std::vector<std::string> keys;
  for (const std::string &raw : units_test::split_lines(yaml)) {
    std::string key = quoted_after(trimmed(raw), "key:");
    if (!key.empty()) keys.push_back(key);
  }
  return keys;
}

// The names of the TYPE table of e2e_informs.sh ("[$IGD.<rest>]=<type>"),
// in file order, with $IGD written out.
std::vector<std::string> e2e_type_names(const std::string &script) {
  std::vector<std::string> names;
  bool in_table = false;
  for (const std::string &raw : units_test::split_lines(script)) {
    const std::string line = trimmed(raw);
    if (line == "declare -A TYPE=(") {
      in_table = true;
    } else if (in_table && line == ")") {
      break;
    } else if (in_table && line.rfind("[$IGD.", 0) == 0) {
      size_t end = line.find(']');
      names.push_back("InternetGatewayDevice." + line.substr(6, end - 6));
    }
  }
  return names;
}

std::vector<std::string> catalogue_names() { return {tlm_keys.begin(), tlm_keys.end()}; }

TEST(CatalogueCopies, TemplateHasOneTrapperItemPerMonitoredNameInCatalogueOrder) {
  const std::string yaml = units_test::read_file(CWMP_ZABBIX_TEMPLATE);
  EXPECT_EQ(trapper_item_keys(yaml), catalogue_names());
}

TEST(CatalogueCopies, EveryParameterKeyOfTheTemplateIsMonitored) {
  const std::string yaml = units_test::read_file(CWMP_ZABBIX_TEMPLATE);
  size_t parameter_keys = 0;
  for (const std::string &key : all_keys(yaml)) {
    if (key.rfind("InternetGatewayDevice.", 0) != 0) continue;
    SCOPED_TRACE(key);
    ++parameter_keys;
    EXPECT_NE(catalogue_row(key), nullptr);
  }
  EXPECT_GT(parameter_keys, tlm_keys.size()) << "graphs and dependent items name keys too";
}

TEST(CatalogueCopies, EndToEndTestTypesEveryMonitoredNameInCatalogueOrder) {
  const std::string script = units_test::read_file(CWMP_E2E_INFORMS);
  EXPECT_EQ(e2e_type_names(script), catalogue_names());
}

}  // namespace
