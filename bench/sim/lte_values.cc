/*
 * Computes the reported values from the device number and Inform sequence, so the same pair gives
 * the same values again, apart from the local time, which is read from the clock. For monitored
 * parameters, draw_measurements fills one InformMeasurements, and append_monitored_value prints
 * single fields of it or of the DeviceIdentity by position. For the others, classify_unmonitored
 * turns a name into a kind, and append_unmonitored_value builds the text from that kind and a
 * seed. Random state is local to a call and moves on with each draw, so nothing carries over
 * between calls, but the order of draws within a call decides the values.
 */
#include "sim/lte_values.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Advances *state by a fixed step and returns a scrambled copy, so one seed always yields the same
// series. It relies on unsigned arithmetic wrapping at 2^64.
uint64_t splitmix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both ends are included, and hi must not be below lo. For -124 to -70 the span is 55, so a
// remainder of 0 to 54 is added to -124.
int in_range(uint64_t* state, int lo, int hi) {
  return lo + static_cast<int>(splitmix64(state) % static_cast<uint64_t>(hi - lo + 1));
}

template <typename T>
void append_number(std::string* out, T value) {
  // The longest 64-bit integer takes 20 characters, sign included. to_chars writes no terminating
  // zero, which is why the length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, static_cast<size_t>(res.ptr - buf));
}

void append_filler(std::string* out, size_t length, uint64_t seed) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";
  uint64_t state = seed;
  // 38 counts the characters of kAlphabet without its closing zero byte, so the two must change
  // together.
  for (size_t i = 0; i < length; ++i) out->push_back(kAlphabet[splitmix64(&state) % 38]);
}

struct Carrier {
  const char* dl;
  const char* ul;
};
// LTE bands 3, 7 and 20: downlink and uplink centre frequencies in MHz.
const Carrier kCarriers[] = {{"1842.5", "1747.5"}, {"2655.0", "2535.0"}, {"806.0", "847.0"}};

// The repeats are weights: a draw over all six entries gives QAM64 half the time. The uplink draws
// from the first three only, so the order matters too.
const char* const kModulations[] = {"QPSK", "QAM16", "QAM64", "QAM64", "QAM64", "QAM256"};

}  // namespace

InformMeasurements draw_measurements(uint64_t number, uint64_t sequence) {
  // Both products are formed before the xor, and sequence + 1 keeps the second from being zero for
  // the first Inform. Adding or moving a draw from this state changes the values drawn after it.
  uint64_t state = number * 0x100000001B3ull ^ (sequence + 1) * 0xC2B2AE3D27D4EB4Full;
  InformMeasurements m;
  m.rsrp1 = in_range(&state, -124, -70);
  // Subtracting from the first value keeps the second equal or at most 6 lower, so it can reach
  // -130.
  m.rsrp2 = m.rsrp1 - in_range(&state, 0, 6);
  m.rsrq = in_range(&state, -19, -3);
  m.sinr1 = in_range(&state, -4, 29);
  m.sinr2 = m.sinr1 - in_range(&state, 0, 5);
  m.tx_power = in_range(&state, -12, 23);
  m.dl_mcs = kModulations[splitmix64(&state) % 6];
  m.ul_mcs = kModulations[splitmix64(&state) % 3];
  // The serving cell belongs to the device; it rarely changes.
  uint64_t cell_state = number * 0x9E3779B97F4A7C15ull + sequence / 97;
  // Whole-number division gives Informs 0 to 96 the same cell_state, and Inform 97 starts a new
  // one. The separate state keeps the cell steady while the measurements move.
  m.enodeb_id = static_cast<unsigned>(splitmix64(&cell_state) % 1048576);
  // An enodeb_id of 1000 gives 256000, 256001 or 256002. With enodeb_id below 2^20 the result
  // stays under 2^28.
  m.cell_id = m.enodeb_id * 256 + static_cast<unsigned>(splitmix64(&cell_state) % 3);
  m.pci = static_cast<int>(splitmix64(&cell_state) % 504);
  const Carrier& carrier = kCarriers[number % 3];
  m.dl_frequency = carrier.dl;
  m.ul_frequency = carrier.ul;
  m.cpu_usage = in_range(&state, 1, 85);
  m.free_kb = static_cast<unsigned>(in_range(&state, 21000, 61000));
  m.dl_rate_kbps = static_cast<unsigned>(in_range(&state, 0, 95000));
  m.ul_rate_kbps = static_cast<unsigned>(in_range(&state, 0, 24000));
  // Counters grow with every Inform (one per 300 s period).
  m.uptime_s = 86400ull + sequence * 300 + number % 300;
  // Device 7 at sequence 2 has an uptime of 86400 + 600 + 7 = 87007 s and a WAN uptime of 86966 s.
  m.wan_uptime_s = m.uptime_s - 41;
  // The random part is below 1000000, far less than the step per Inform, so the counter cannot
  // fall: consecutive Informs differ by at least 51000001 bytes.
  m.bytes_received = 1000000ull + sequence * 52000000ull + splitmix64(&state) % 1000000;
  m.bytes_sent = 400000ull + sequence * 9000000ull + splitmix64(&state) % 1000000;
  m.packets_received = m.bytes_received / 1100;
  m.packets_sent = m.bytes_sent / 700;
  time_t now = time(nullptr);
  struct tm tm;
  // UTC matches the literal +00:00 in the format. The 25 characters and the closing zero fit
  // local_time.
  gmtime_r(&now, &tm);
  strftime(m.local_time, sizeof m.local_time, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return m;
}

void append_monitored_value(std::string* out, int index, const DeviceIdentity& id,
                            const InformMeasurements& m, int long_values) {
  // Case numbers are positions in kMonitoredNames, so a reordered catalogue needs this switch
  // changed as well; the asserts in monitored_parameters.cc compare only the count and the IMSI
  // row. An index outside 0 to 48 appends nothing.
  switch (index) {
    case 0: append_number(out, m.wan_uptime_s); return;
    case 1: out->append(m.ul_mcs); return;
    case 2: append_number(out, m.tx_power); return;
    case 3: out->append(id.software_version); return;
    case 4: append_number(out, m.sinr2); return;
    case 5: append_number(out, m.sinr1); return;
    case 6: append_number(out, m.rsrp2); return;
    case 7:
    case 8: append_number(out, m.rsrq); return;
    case 9: out->append("1"); return;
    case 10: out->append("Connected"); return;
    case 11: out->append("Connected"); return;
    case 12: append_number(out, m.rsrp1); return;
    case 13: out->append(id.wan_ip); return;
    case 14: out->append(id.imsi); return;
    case 15: out->append(id.imei); return;
    case 16: append_number(out, m.enodeb_id); return;
    case 17: append_number(out, m.free_kb); return;
    case 18: out->append(m.dl_mcs); return;
    case 19: out->append(m.local_time); return;
    case 20: append_number(out, m.cpu_usage); return;
    case 21: append_number(out, m.cell_id); return;
    case 22: append_number(out, m.bytes_sent); return;
    case 23: append_number(out, m.bytes_received); return;
    case 24: append_number(out, m.packets_received); return;
    case 25: append_number(out, m.packets_sent); return;
    case 26: append_number(out, m.uptime_s); return;
    case 27: out->append(id.imsi); return;
    case 28: out->append(id.wan_ip); return;
    case 29: out->append("0"); return;
    case 30: out->append("10.0.0.53,10.0.1.53"); return;
    case 31: out->append(id.hardware_version); return;
    case 32: out->append(id.manufacturer); return;
    case 33: out->append(id.oui); return;
    case 34: out->append(id.model_name); return;
    case 35: out->append(id.model_name + 4); return;  // "R410" of "TGT-R410"
    case 36:
      if (long_values > 0) {
        // Seeding with cell_id keeps the text unchanged between Informs until the serving cell
        // changes.
        append_filler(out, static_cast<size_t>(long_values), static_cast<uint64_t>(m.cell_id));
      } else {
        out->append("LTE router, outdoor unit");
      }
      return;
    case 37: out->append(id.product_class); return;
    case 38: out->append(id.serial); return;
    case 39: out->append("1"); return;
    case 40: out->append("0"); return;
    case 41: out->append("1"); return;
    case 42: append_number(out, m.dl_rate_kbps); return;
    case 43: append_number(out, m.ul_rate_kbps); return;
    case 44: append_number(out, m.pci); return;
    case 45: out->append(id.mac); return;
    case 46: out->append(m.dl_frequency); return;
    case 47: out->append(m.ul_frequency); return;
    case 48:
      out->append("http://");
      out->append(id.wan_ip);
      out->append(":7547/cwmp/");
      out->append(id.serial);
      return;
    default: return;
  }
}

namespace {

bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The size test must come first: for a name shorter than the suffix, s.size() - n would wrap and
  // compare would throw.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

UnmonitoredKind classify_unmonitored(const std::string& name) {
  const struct { const char* suffix; UnmonitoredKind kind; } kSuffixes[] = {
      {"MACAddress", UnmonitoredKind::kLanMac},
      {"IPAddress", UnmonitoredKind::kLanAddress},
      {"HostName", UnmonitoredKind::kHostName},
      {"Active", UnmonitoredKind::kOne},
      {"Band", UnmonitoredKind::kBand},
      {"PCI", UnmonitoredKind::kPci},
      {"RSRP", UnmonitoredKind::kRsrp},
      {"RSRQ", UnmonitoredKind::kRsrq},
      {"EARFCN", UnmonitoredKind::kEarfcn},
      {"SpecVersion", UnmonitoredKind::kSpecVersion},
      {"PeriodicInformInterval", UnmonitoredKind::kInformInterval},
      {"ManagementServer.URL", UnmonitoredKind::kAcsUrl},
      {"APN", UnmonitoredKind::kApn},
      {"ConnectionTime", UnmonitoredKind::kConnectionTime},
      {"ICCID", UnmonitoredKind::kIccid},
  };
  // The first match wins, so a suffix that ends in another one must stand before it.
  for (const auto& s : kSuffixes)
    if (ends_with(name, s.suffix)) return s.kind;
  // ProvisioningCode and ParameterKey stay empty, as routers send them.
  return UnmonitoredKind::kEmpty;
}

void append_unmonitored_value(std::string* out, UnmonitoredKind kind, uint64_t salt,
                              uint64_t number, uint64_t sequence, int long_values) {
  // Sequence and salt enter at different bits, so parameters of one kind start from different
  // states within the same Inform. Salt bits from 20 up are shifted out.
  uint64_t state = number * 0x9E3779B97F4A7C15ull ^ (sequence << 24) ^ (salt << 44);
  // Tested before the switch, so even kEmpty gets filler.
  if (long_values > 0) {
    append_filler(out, static_cast<size_t>(long_values), state);
    return;
  }
  char buf[24];
  switch (kind) {
    case UnmonitoredKind::kEmpty: return;
    case UnmonitoredKind::kLanAddress:
      out->append("192.168.1.");
      append_number(out, in_range(&state, 2, 254));
      return;
    case UnmonitoredKind::kLanMac:
      std::snprintf(buf, sizeof buf, "3C:22:FB:%02X:%02X:%02X", in_range(&state, 0, 255),
                    in_range(&state, 0, 255), in_range(&state, 0, 255));
      out->append(buf);
      return;
    case UnmonitoredKind::kHostName:
      out->append("host-");
      append_number(out, in_range(&state, 100, 999));
      return;
    case UnmonitoredKind::kOne: out->append("1"); return;
    case UnmonitoredKind::kBand: out->append("3"); return;
    case UnmonitoredKind::kPci: append_number(out, in_range(&state, 0, 503)); return;
    case UnmonitoredKind::kRsrp: append_number(out, in_range(&state, -130, -80)); return;
    case UnmonitoredKind::kRsrq: append_number(out, in_range(&state, -20, -5)); return;
    case UnmonitoredKind::kEarfcn: append_number(out, in_range(&state, 1200, 1949)); return;
    case UnmonitoredKind::kSpecVersion: out->append("1.0"); return;
    case UnmonitoredKind::kInformInterval: out->append("300"); return;
    case UnmonitoredKind::kAcsUrl: out->append("http://acs.lte.example:8001/"); return;
    case UnmonitoredKind::kApn: out->append("internet.lte"); return;
    case UnmonitoredKind::kConnectionTime: append_number(out, 86000 + sequence * 300); return;
    case UnmonitoredKind::kIccid:
      // Padding and modulus keep the number part at 12 digits: device 42 gives
      // 8900101000000000042, which fits buf with its closing zero.
      std::snprintf(buf, sizeof buf, "8900101%012llu",
                    static_cast<unsigned long long>(number % 1000000000000ull));
      out->append(buf);
      return;
  }
}
