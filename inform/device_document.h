// The device document: one JSON object per Inform with the device's identity,
// the time it was built and the 49 catalogue leaves, appended to
// "<spool dir><encoded identifier>_<seconds>".
#pragma once

#include <ctime>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "build_settings.h"

// The four strings of the Inform's DeviceId, borrowed for one call; a null
// pointer (element absent) counts as the empty text.
struct DeviceIdStrings {
  const char *Manufacturer;
  const char *OUI;
  const char *ProductClass;
  const char *SerialNumber;
};

// Builds the document: "_id" = `encoded_id`, "_deviceId" with the four
// strings unchanged, "_lastInform" = `last_inform`, and under
// "InternetGatewayDevice" one object per dot-separated part of every
// catalogue name, each leaf {"_value": text}. A leaf shows the record's value
// under its catalogue record key (empty when absent) or its DeviceId string.
// Strings are copied as they are, valid UTF-8 or not. Any thread.
nlohmann::json build_device_document(const std::string &encoded_id,
                                     const DeviceIdStrings &device_id,
                                     const std::string &last_inform,
                                     const std::map<std::string, std::string> &tr069);

// Empties `document` from its leaves up. The JSON library's own destructor
// allocates a list of the children of every object it destroys, and a
// failed allocation there ends the process; objects emptied first have no
// children to list. For documents that may be destroyed while memory runs
// out. Allocates nothing.
void release_document(nlohmann::json &document) noexcept;

// Releases the document it is given when it goes out of scope.
class DocumentRelease {
 public:
  explicit DocumentRelease(nlohmann::json &document) : document_(document) {}
  ~DocumentRelease() { release_document(document_); }
  DocumentRelease(const DocumentRelease &) = delete;
  DocumentRelease &operator=(const DocumentRelease &) = delete;

 private:
  nlohmann::json &document_;
};

// The document's text: indent 4 with blanks, keys in byte order, non-ASCII
// unescaped, no final line feed. Bytes that are not valid UTF-8 come out as
// U+FFFD (the strict dump would throw); every other byte is exact.
std::string device_document_text(const nlohmann::json &document);

// "<spool_dir><encoded_id>_<seconds>"; `spool_dir` ends in '/'.
std::string device_document_path(const char *spool_dir, const std::string &encoded_id,
                                 std::time_t seconds);

// Reads the clock, then writes device_document_text(document) to its file
// with place_record(): a reader sees the file only once it is whole, also
// after kill -9; two documents of one device in one second follow each
// other in the file as "}{". The spool directory is never created. A failed
// write is reported on standard error (at most once a second) and the
// document is lost; returns whether it was written. Any thread.
[[nodiscard]] bool write_device_document(const nlohmann::json &document, const std::string &encoded_id,
                           const char *spool_dir = settings::spool_dir);
