// Puts the dashboard "LTE fleet" (fleet_dashboard.h) into Zabbix at the
// shipper's start: created when no dashboard of that name exists, left as
// it is when one does (an operator may have adapted it), its widgets
// replaced only when asked (--dashboard-refresh).
#pragma once

#include <string>

#include "shipper_options.h"
#include "zabbix_api.h"

namespace shipper {

// Asks the API its version, the router host group (created if missing) and
// the items of the router and collector templates, then creates or
// replaces the dashboard; logs what it did. False with `error` when the API
// fails or refuses, or a template is missing.
[[nodiscard]] bool set_up_fleet_dashboard(ZabbixApi& api, const ShipperOptions& options, std::string& error);

}  // namespace shipper
