// The device document: one JSON object per Inform with the device's identity,
// the time it was built and the 49 catalogue leaves, appended to
// "<spool dir><encoded identifier>_<seconds>".
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "catalogue.h"

// The four strings of the Inform's DeviceId, borrowed for one call; a null
// pointer (element absent) counts as the empty text.
struct DeviceIdStrings {
  const char *Manufacturer;
  const char *OUI;
  const char *ProductClass;
  const char *SerialNumber;
};

// The handler's record of one Inform: per short name, the first value
// recorded under it. Values are borrowed and must outlive the record's use.
// Rows that share a short name (the two IMSI rows) share one value; the
// WEB_GUI RSRQ leaf reads the one of the X_TGT_WANNetConfigInfo RSRQ. One
// record belongs to one thread.
class InformRecord {
 public:
  // Records `value` under the short name of `row`, unless that short name
  // holds a value already. A row that is not recorded (row 9, the DeviceId
  // leaves) is ignored.
  void record(const CatalogueRow &row, std::string_view value);
  // The same by short name; false, recording nothing, when no recorded row
  // has that short name.
  bool record(std::string_view short_name, std::string_view value);
  // The value the leaf of `row` shows from the record: the one recorded
  // under its short name, or the empty text.
  [[nodiscard]] std::string_view value_of(const CatalogueRow &row) const;

 private:
  std::array<std::string_view, std::size(parameter_catalogue)> values_{};
  std::array<bool, std::size(parameter_catalogue)> recorded_{};
};

// The document's text: "_id" = `encoded_id`, "_deviceId" with the four
// strings unchanged, "_lastInform" = `last_inform`, and under
// "InternetGatewayDevice" one object per dot-separated part of every
// catalogue name, each leaf {"_value": text} showing the record's value (see
// InformRecord::value_of) or its DeviceId string. Written as nlohmann-json's
// dump(4, ' ', false, replace) writes the same content: indent 4 with
// blanks, members in byte order of their keys, non-ASCII unescaped, no
// final line feed; bytes that are not valid UTF-8 come out as U+FFFD (see
// append_json_string), every other byte exact. Any thread.
std::string device_document_text(const std::string &encoded_id, const DeviceIdStrings &device_id,
                                 const std::string &last_inform, const InformRecord &record);

// The document's file name, "<encoded_id>_<seconds>", when that has at
// most `name_max` bytes. A longer one is cut to exactly `name_max` bytes
// (or less, not to split a %XX escape) as "<encoded_id cut>+<h>_<seconds>",
// <h> the 16 hexadecimal digits of a 64-bit FNV-1a hash of the whole
// encoded identifier: the same device keeps its name, and two identifiers
// cut alike differ in their hashes. An encoded identifier never holds '+'
// (url_encode writes %2B), so a cut name is never that of another device
// whose name fits.
std::string device_document_name(const std::string &encoded_id, std::time_t seconds, std::size_t name_max);

// The longest file name the file system of `directory` takes
// (pathconf _PC_NAME_MAX), or NAME_MAX when it cannot tell.
std::size_t file_name_max(const char *directory);

// "<spool_dir>" and the document's name for the spool's file system;
// `spool_dir` ends in '/'.
std::string device_document_path(const char *spool_dir, const std::string &encoded_id,
                                 std::time_t seconds);

// Reads the clock, then writes the document's `text` to its file with
// place_record(): a reader sees the file only once it is whole, also after
// kill -9; two documents of one device in one second follow each other in
// the file as "}{". The spool directory is never created. A failed write is
// reported on standard error (at most once a second) and the document is
// lost; returns whether it was written. Any thread.
[[nodiscard]] bool write_device_document(std::string_view text, const std::string &encoded_id,
                                         const char *spool_dir = settings::spool_dir);
