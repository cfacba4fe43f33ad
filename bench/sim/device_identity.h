// The identity of simulated router number N: stable for N, distinct for
// distinct N (serial number, IMSI, IMEI, MAC and addresses all derive from
// N), spread over a few makes of OUI and product class.
#pragma once

#include <cstdint>
#include <string>

struct DeviceIdentity {
  const char* manufacturer;
  const char* oui;
  const char* product_class;
  const char* model_name;
  const char* hardware_version;
  const char* software_version;
  char serial[24];
  char imsi[16];   // 15 digits: test network 001-01, then 10 digits of N
  char imei[16];
  char mac[18];
  char wan_ip[16];
};

// `number` must be below 10^10 (the IMSI keeps 10 digits of it).
DeviceIdentity device_identity(uint64_t number);

// "IMSI-" + IMSI: the host name the collector files this device's values under.
std::string sender_host_name(const DeviceIdentity& id);
