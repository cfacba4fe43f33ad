#include "device_document.h"

#include <climits>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "json_text.h"
#include "place_record.h"

namespace {

constexpr std::size_t kRows = std::size(parameter_catalogue);

// Per row, the first row with the same short name: where the value of that
// short name is kept (the two IMSI rows share row 15's place, row 9 reads
// row 8's). kRows for the DeviceId leaves.
constexpr std::array<std::size_t, kRows> kRecordPlace = [] {
  std::array<std::size_t, kRows> places{};
  for (std::size_t i = 0; i < kRows; ++i) {
    places[i] = kRows;
    if (parameter_catalogue[i].record_key == nullptr) continue;
    const std::string_view key = parameter_catalogue[i].record_key;
    for (std::size_t j = 0; j <= i; ++j) {
      if (parameter_catalogue[j].record_key != nullptr && key == parameter_catalogue[j].record_key) {
        places[i] = j;
        break;
      }
    }
  }
  return places;
}();

std::size_t row_index(const CatalogueRow &row) {
  return static_cast<std::size_t>(&row - parameter_catalogue);
}

const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// Where a string member of the document takes its text from.
enum class Field { recorded_leaf, manufacturer, oui, product_class, serial_number, id, last_inform };

// A catalogue leaf shows the record's value or one of the DeviceId strings.
Field leaf_field(LeafSource source) {
  switch (source) {
    case LeafSource::record:
    case LeafSource::record_of_row_8:
      return Field::recorded_leaf;
    case LeafSource::manufacturer:
      return Field::manufacturer;
    case LeafSource::oui:
      return Field::oui;
    case LeafSource::product_class:
      return Field::product_class;
    case LeafSource::serial_number:
      return Field::serial_number;
  }
  return Field::recorded_leaf;
}

// The document is always the same tree with 55 strings in it; only the
// strings change. Its text is therefore fixed pieces, made once, with a
// string between each two.
struct Piece {
  // The text up to the string's text: the closing quotation mark of the
  // string before (but for the first piece) up to this string's opening one.
  std::string before;
  Field field;
  std::size_t row;     // for recorded_leaf
};

// The catalogue's leaves, the four DeviceId strings, "_id" and
// "_lastInform": a piece each.
constexpr std::size_t kPieces = kRows + 6;

struct Layout {
  std::array<Piece, kPieces> pieces;
  std::string after;   // the text after the last string's text, its closing mark first
  std::size_t fixed_bytes = 0;
};

struct Member {
  std::vector<std::string> path;  // the objects it lies in, then its own key
  Field field;
  std::size_t row;
};

std::array<Member, kPieces> document_members() {
  std::array<Member, kPieces> members{};
  for (std::size_t i = 0; i < kRows; ++i) {
    Member leaf{{}, leaf_field(parameter_catalogue[i].source), i};
    std::string_view rest = parameter_catalogue[i].name;
    for (;;) {
      // Digit parts ("1") are member names, not array positions.
      const size_t dot = rest.find('.');
      leaf.path.emplace_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    leaf.path.emplace_back("_value");
    members[i] = std::move(leaf);
  }
  members[kRows] = {{"_deviceId", "_Manufacturer"}, Field::manufacturer, 0};
  members[kRows + 1] = {{"_deviceId", "_OUI"}, Field::oui, 0};
  members[kRows + 2] = {{"_deviceId", "_ProductClass"}, Field::product_class, 0};
  members[kRows + 3] = {{"_deviceId", "_SerialNumber"}, Field::serial_number, 0};
  members[kRows + 4] = {{"_id"}, Field::id, 0};
  members[kRows + 5] = {{"_lastInform"}, Field::last_inform, 0};
  return members;
}

std::string indent(std::size_t depth) { return std::string(4 * depth, ' '); }

// The pretty print of the tree, indent 4: members of every object in byte
// order of their keys. Sorting the members by their paths gives the order
// in which a depth-first walk of such objects meets them.
Layout make_layout() {
  std::array<Member, kPieces> members = document_members();
  std::sort(members.begin(), members.end(),
            [](const Member &a, const Member &b) { return a.path < b.path; });
  Layout layout;
  std::string text = "{\n";
  std::vector<std::string> open;  // the inner objects the last member lay in
  for (const Member &member : members) {
    const std::size_t objects = member.path.size() - 1;
    std::size_t common = 0;
    while (common < open.size() && common < objects && open[common] == member.path[common]) ++common;
    if (&member != &members.front()) {
      for (std::size_t depth = open.size(); depth > common; --depth) text += "\n" + indent(depth) + "}";
      text += ",\n";
    }
    open.resize(common);
    for (std::size_t depth = common + 1; depth <= objects; ++depth) {
      text += indent(depth);
      append_json_string(&text, member.path[depth - 1]);
      text += ": {\n";
      open.push_back(member.path[depth - 1]);
    }
    text += indent(objects + 1);
    append_json_string(&text, member.path.back());
    text += ": \"";
    layout.fixed_bytes += text.size();
    layout.pieces[static_cast<std::size_t>(&member - members.data())] = {std::move(text), member.field, member.row};
    text = "\"";
  }
  for (std::size_t depth = open.size(); depth > 0; --depth) text += "\n" + indent(depth) + "}";
  text += "\n}";
  layout.fixed_bytes += text.size();
  layout.after = std::move(text);
  return layout;
}

const Layout &document_layout() {
  static const Layout layout = make_layout();
  return layout;
}

std::string_view field_value(const Piece &piece, const std::string &encoded_id,
                             const DeviceIdStrings &device_id, const std::string &last_inform,
                             const InformRecord &record) {
  switch (piece.field) {
    case Field::recorded_leaf:
      return record.value_of(parameter_catalogue[piece.row]);
    case Field::manufacturer:
      return text_or_empty(device_id.Manufacturer);
    case Field::oui:
      return text_or_empty(device_id.OUI);
    case Field::product_class:
      return text_or_empty(device_id.ProductClass);
    case Field::serial_number:
      return text_or_empty(device_id.SerialNumber);
    case Field::id:
      return encoded_id;
    case Field::last_inform:
      return last_inform;
  }
  return {};
}

}  // namespace

void InformRecord::record(const CatalogueRow &row, std::string_view value) {
  if (!row.recorded()) return;
  const std::size_t place = kRecordPlace[row_index(row)];
  if (recorded_[place]) return;
  recorded_[place] = true;
  values_[place] = value;
}

bool InformRecord::record(std::string_view short_name, std::string_view value) {
  for (const CatalogueRow &row : parameter_catalogue) {
    if (row.recorded() && short_name == row.record_key) {
      record(row, value);
      return true;
    }
  }
  return false;
}

std::string_view InformRecord::value_of(const CatalogueRow &row) const {
  const std::size_t place = kRecordPlace[row_index(row)];
  return place < kRows && recorded_[place] ? values_[place] : std::string_view();
}

std::string device_document_text(const std::string &encoded_id, const DeviceIdStrings &device_id,
                                 const std::string &last_inform, const InformRecord &record) {
  const Layout &layout = document_layout();
  // Each string looked up once: for the room, then for the text.
  std::array<std::string_view, kPieces> strings;
  std::size_t string_bytes = 0;
  for (std::size_t i = 0; i < kPieces; ++i) {
    strings[i] = field_value(layout.pieces[i], encoded_id, device_id, last_inform, record);
    string_bytes += strings[i].size();
  }
  // Room for the strings as they are, and some for escapes: one allocation
  // for a usual document. The quotation marks are in the pieces: a string
  // without escapes is one append.
  std::string text;
  text.reserve(layout.fixed_bytes + string_bytes + string_bytes / 8 + 64);
  for (std::size_t i = 0; i < kPieces; ++i) {
    text += layout.pieces[i].before;
    append_json_string_body(&text, strings[i]);
  }
  text += layout.after;
  return text;
}

std::string device_document_name(const std::string &encoded_id, std::time_t seconds, std::size_t name_max) {
  const std::string tail = "_" + std::to_string(static_cast<long long>(seconds));
  if (encoded_id.size() + tail.size() <= name_max) return encoded_id + tail;
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : encoded_id) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string mark = "+";
  for (int shift = 60; shift >= 0; shift -= 4) mark += kHex[(hash >> shift) & 0xF];
  const std::size_t room = name_max > mark.size() + tail.size() ? name_max - mark.size() - tail.size() : 0;
  std::size_t keep = std::min(room, encoded_id.size());
  // An escape is '%' and two hexadecimal digits: keep all three or none.
  if (keep >= 1 && encoded_id[keep - 1] == '%')
    keep -= 1;
  else if (keep >= 2 && encoded_id[keep - 2] == '%')
    keep -= 2;
  return encoded_id.substr(0, keep) + mark + tail;
}

std::size_t file_name_max(const char *directory) {
  const long max = ::pathconf(directory, _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

std::string device_document_path(const char *spool_dir, const std::string &encoded_id,
                                  std::time_t seconds) {
  return spool_dir + device_document_name(encoded_id, seconds, file_name_max(spool_dir));
}

bool write_device_document(std::string_view text, const std::string &encoded_id,
                           const char *spool_dir) {
  // The clock is read just before the file is opened.
  std::string path = device_document_path(spool_dir, encoded_id, std::time(nullptr));
  return place_record(path, text, WriteFailureKind::device_document);
}
