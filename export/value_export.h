// How the handler hands the monitored values of one Inform to the sender
// files. The build option CWMP_EXPORT_THREADS chooses the strategy, that is
// which of the two files defining this class the program links:
//   ON  (default, value_export_threads.cc): one export thread per value
//       running export_to_sender_file (tlm_send.h), started as the handler
//       walks the list and joined, in start order, by finish();
//   OFF (value_export_batched.cc): the handler writes the lines itself in
//       finish(), grouped by clock second into one append per sender file.
// Either way the IMSI rule is asked once, when the object is made
// (SenderLineHost::of, sender_line.h): with an IMSI that is not usable
// nothing is kept, no thread is started and no line is written; otherwise
// every line is composed with that host, whole, stamped with its own
// file's second, and on disk before finish() returns, which tells whether
// all of them are. One object per handler call.
#pragma once

#include <pthread.h>

#include <deque>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "sender_line.h"

class ValueExport {
 public:
  // `imsi` is the handler's IMSI slot (it or the IMSI may be null), read
  // here once: the IMSI of every value of the Inform. The sender files are
  // `prefix` followed by the seconds; `prefix` must outlive the object.
  explicit ValueExport(char **imsi, const char *prefix = settings::sender_prefix)
      : host_(SenderLineHost::of(imsi ? *imsi : nullptr)), prefix_(prefix) {}
  ValueExport(const ValueExport &) = delete;
  ValueExport &operator=(const ValueExport &) = delete;
  ~ValueExport() { (void)finish(); }

  // Exports the value of one monitored entry; nothing at all when the
  // IMSI is not usable. `name` and `value` point to the entry's fields in
  // the request, valid until finish() has returned.
  void add(char **name, char **value);
  // The same with the key of `*name` composed beforehand (a catalogue
  // row's, SenderLineKey): it must be the key of that name and outlive
  // finish(). The lines are those of add(name, value).
  void add(char **name, char **value, const SenderLineKey &key);
  // Every export of this call is done when it returns: true when each line
  // is on disk (or has none by decision: IMSI not usable, null name or
  // value), false when any could not be written.
  [[nodiscard]] bool finish();

 private:
  struct Entry {
    char **name;
    char **value;
    const SenderLineHost *host;
    const SenderLineKey *key;  // null: composed from *name
    const char *prefix;
    bool stored;  // set by the export, read after the join
  };
  // Body of an export thread: TLM_Send on one Entry, keeping its outcome.
  static void *run_export(void *entry);

  const std::optional<SenderLineHost> host_;  // nothing: no line to write
  const char *prefix_;
  std::deque<Entry> entries_;       // stable addresses: threads read them
  std::vector<pthread_t> threads_;  // threaded strategy, in start order
};
