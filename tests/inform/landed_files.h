// What the test server leaves behind for Informs: its console lines, the
// lines of its sender files and its device documents, read back from the
// real files and checked for the parts that vary from run to run (seconds
// and time stamps), which are then masked so that the rest can be compared
// byte for byte.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "sender_line_format.h"

// The seconds from just before a request was sent to just after its answer
// came back: every clock reading of the server for it lies within.
struct TimeWindow {
  std::time_t first = 0, last = 0;
  static TimeWindow starting_now();
  void close_now();
  bool holds(std::time_t seconds) const { return first <= seconds && seconds <= last; }
};

// Seconds, wherever they vary, are written as this in masked texts.
inline const std::string kSecondsMask = "{s}";
// The masked value of "_lastInform".
inline const std::string kLastInformMask = "{lastInform}";

// The "Inform Recieved from: " lines of `console`, in order, each checked to
// end in " at " and seconds within `window`, which are masked.
std::vector<std::string> inform_console_lines(const std::string &console, const TimeWindow &window);

// Every line of every sender file under the test build's prefix, each
// checked: whole (ended by a line feed), read by the format
// (sender_format/sender_line_format.h) and written as it composes lines,
// with its seconds equal to those of its file's name and within `window`.
// Returned without the line feed, the seconds masked, sorted: the order of
// lines within a file is free.
std::vector<std::string> landed_sender_lines(const TimeWindow &window);

// The masked line of one value: as the format composes it, the seconds
// replaced by kSecondsMask.
std::string masked_sender_line(const std::string &host, const std::string &key, const std::string &value);

// A masked sender line read back into its fields (the clock is 0), the
// value as the device sent it (escapes removed).
sender_format::Fields split_sender_line(const std::string &masked_line);

struct LandedDocument {
  std::string id;    // the file name without "_<seconds>"
  std::string text;  // the file's bytes, "_lastInform" masked
};

// Every file in the test build's spool directory, each checked: a regular
// file named "<id>_<seconds>" with seconds within `window`, holding one
// document whose "_lastInform" reads "YYYY-MM-DDThh:mm:ss+0000" and, read
// as UTC, lies within `window`. Sorted by id.
std::vector<LandedDocument> landed_documents(const TimeWindow &window);

// Removes every sender file and document, so that the next request's files
// can be told from the earlier ones.
void clear_landed_files();

std::string read_file(const std::string &path);
// A file of tests/fixtures/inform.
std::string inform_fixture(const std::string &name);
// One of the real devices' Informs kept in tests/fixtures/endpoint/real-informs.
std::string real_inform(const std::string &file);

// The document the server writes for an Inform of a device with these
// DeviceId strings and `encoded_id`, whose leaves are empty but for the four
// identity leaves (from the DeviceId strings) and `leaves` (full parameter
// name, value); "_lastInform" masked. Built on the golden empty document.
struct DeviceIdText {
  std::string manufacturer, oui, product_class, serial_number;
};
std::string expected_document(const std::string &encoded_id, const DeviceIdText &device,
                              const std::vector<std::pair<std::string, std::string>> &leaves);
