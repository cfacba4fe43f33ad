#include "device_document.h"

#include <string_view>

#include "place_record.h"
#include "catalogue.h"

namespace {

const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

std::string leaf_value(const CatalogueRow &row, const DeviceIdStrings &device_id,
                       const std::map<std::string, std::string> &tr069) {
  switch (row.source) {
    case LeafSource::record:
    case LeafSource::record_of_row_8: {
      auto found = tr069.find(row.record_key);
      return found != tr069.end() ? found->second : std::string();
    }
    case LeafSource::manufacturer:
      return text_or_empty(device_id.Manufacturer);
    case LeafSource::oui:
      return text_or_empty(device_id.OUI);
    case LeafSource::product_class:
      return text_or_empty(device_id.ProductClass);
    case LeafSource::serial_number:
      return text_or_empty(device_id.SerialNumber);
  }
  return std::string();
}

}  // namespace

namespace {

void fill_device_document(nlohmann::json &document, const std::string &encoded_id,
                          const DeviceIdStrings &device_id, const std::string &last_inform,
                          const std::map<std::string, std::string> &tr069) {
  // Objects are made before their members (see below).
  document = nlohmann::json::object();
  document["_id"] = encoded_id;
  document["_lastInform"] = last_inform;
  nlohmann::json &ids = document["_deviceId"];
  ids = nlohmann::json::object();
  ids["_Manufacturer"] = text_or_empty(device_id.Manufacturer);
  ids["_OUI"] = text_or_empty(device_id.OUI);
  ids["_ProductClass"] = text_or_empty(device_id.ProductClass);
  ids["_SerialNumber"] = text_or_empty(device_id.SerialNumber);

  for (const CatalogueRow &row : parameter_catalogue) {
    // Each dot-separated part names an object inside the previous one;
    // digit parts ("1") are member names, not array positions.
    nlohmann::json *node = &document;
    std::string_view rest = row.name;
    for (;;) {
      size_t dot = rest.find('.');
      // Made an object first: the library's own conversion of a null value
      // leaves it marked as an object without one when memory runs out,
      // and destroying the document then crashes.
      if (node->is_null()) *node = nlohmann::json::object();
      node = &(*node)[std::string(rest.substr(0, dot))];
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    if (node->is_null()) *node = nlohmann::json::object();
    (*node)["_value"] = leaf_value(row, device_id, tr069);
  }
}

}  // namespace

void release_document(nlohmann::json &document) noexcept {
  if (!document.is_object()) return;
  for (auto &member : document.items()) release_document(member.value());
  // Every child is now a string or an empty object: destroying them lists
  // nothing.
  document.get_ref<nlohmann::json::object_t &>().clear();
}

nlohmann::json build_device_document(const std::string &encoded_id,
                                     const DeviceIdStrings &device_id,
                                     const std::string &last_inform,
                                     const std::map<std::string, std::string> &tr069) {
  nlohmann::json document;
  try {
    fill_device_document(document, encoded_id, device_id, last_inform, tr069);
  } catch (...) {
    release_document(document);
    throw;
  }
  return document;
}

std::string device_document_text(const nlohmann::json &document) {
  // A device may send any bytes; the replace handler keeps the document
  // writable where the strict one throws, and changes nothing valid.
  return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string device_document_path(const char *spool_dir, const std::string &encoded_id,
                                 std::time_t seconds) {
  std::string path = spool_dir;
  path += encoded_id;
  path += '_';
  path += std::to_string(static_cast<long long>(seconds));
  return path;
}

bool write_device_document(const nlohmann::json &document, const std::string &encoded_id,
                           const char *spool_dir) {
  std::string text = device_document_text(document);
  // The clock is read just before the file is opened.
  std::string path = device_document_path(spool_dir, encoded_id, std::time(nullptr));
  return place_record(path, text, WriteFailureKind::device_document);
}
