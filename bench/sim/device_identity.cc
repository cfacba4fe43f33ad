/*
 * Turns a device number into one fixed set of router identity fields by arithmetic alone, with no
 * stored state. The remainder by the number of makes selects the literal strings, and the number's
 * last ten digits feed the serial, the IMSI and the other formatted fields. The sender's host name
 * is then built from the finished IMSI.
 */
#include "sim/device_identity.h"

#include <cstdio>

namespace {

struct Make {
  const char* manufacturer;
  const char* oui;
  const char* product_class;
  const char* model_name;
  const char* hardware_version;
  const char* software_version;
  const char* serial_prefix;
};

// Product classes with and without blanks, as routers in the field report them.
const Make kMakes[] = {
    {"TGT Networks", "00A0B1", "LTE CPE", "TGT-R410", "R410-HW1.2", "TGT_R410_V2.3.14", "TGT41"},
    {"TGT Networks", "00A0B1", "LTE-ODU", "TGT-O520", "O520-HW2.0", "TGT_O520_V1.9.7", "TGT52"},
    {"TGT Networks", "D4C1C8", "LTE_CPE_R2", "TGT-R200", "R200-HW1.0", "TGT_R200_V3.0.2", "TGR20"},
};

}  // namespace

DeviceIdentity device_identity(uint64_t number) {
  // Number 4 gives 4 % 3 = 1, the second make, and the serial TGT520000000004.
  const Make& make = kMakes[number % (sizeof kMakes / sizeof kMakes[0])];
  DeviceIdentity id;
  id.manufacturer = make.manufacturer;
  id.oui = make.oui;
  id.product_class = make.product_class;
  id.model_name = make.model_name;
  id.hardware_version = make.hardware_version;
  id.software_version = make.software_version;
  unsigned long long n = number % 10000000000ull;
  std::snprintf(id.serial, sizeof id.serial, "%s%010llu", make.serial_prefix, n);
  std::snprintf(id.imsi, sizeof id.imsi, "00101%010llu", n);
  // 7919 shares no factor with 10^10, so different n still give different numbers here; n = 2
  // gives 356930000015838.
  std::snprintf(id.imei, sizeof id.imei, "35693%010llu", (n * 7919ull) % 10000000000ull);
  std::snprintf(id.mac, sizeof id.mac, "D4:C1:C8:%02X:%02X:%02X",
                static_cast<unsigned>((n >> 16) & 0xFF), static_cast<unsigned>((n >> 8) & 0xFF),
                static_cast<unsigned>(n & 0xFF));
  std::snprintf(id.wan_ip, sizeof id.wan_ip, "10.%u.%u.%u",
                static_cast<unsigned>(64 + ((n >> 16) & 0x3F)),
                static_cast<unsigned>((n >> 8) & 0xFF), static_cast<unsigned>(n & 0xFF));
  return id;
}

std::string sender_host_name(const DeviceIdentity& id) {
  return std::string("IMSI-") + id.imsi;
}
