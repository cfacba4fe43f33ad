// ValueExport with an export thread per value: each runs TLM_Send's work on
// one entry and is joined, in start order, by finish().
#include "value_export.h"

#include <unistd.h>

#include <algorithm>

#include "console_line.h"
#include "thread_stack.h"
#include "tlm_send.h"

namespace {

// Export threads run one short call, so they get small stacks: with the
// default 8 MB, dozens of Informs at once overflow the C library's stack
// cache (thread_stack.h).
const pthread_attr_t *export_thread_attributes() {
  static const ThreadStackAttributes attributes(256 * 1024);
  return attributes.get();
}

}  // namespace

void *ValueExport::run_export(void *entry) {
  // TLM_Send itself tells nothing; the handler must know whether the line
  // is on disk before it answers.
  auto *e = static_cast<Entry *>(entry);
  // An exception leaving a thread's start routine ends the process; a
  // value dropped so is not stored.
  try {
    e->stored = export_to_sender_file(e->prefix, *e->name, *e->value, *e->host);
  } catch (...) {
    e->stored = false;
    console_text(STDERR_FILENO, "Export of a value dropped: out of memory\n");
  }
  return nullptr;
}

void ValueExport::add(char **name, char **value, const SenderLineKey &) {
  // A thread composes its one line from the name: nothing to gain.
  add(name, value);
}

void ValueExport::add(char **name, char **value) {
  // The rule said no line: a thread would only find that out again.
  if (!host_) return;
  entries_.push_back({name, value, &*host_, nullptr, prefix_, true});
  Entry &e = entries_.back();
  // Room for the handle before the thread starts: a started thread must be
  // joined before its entry goes, and a push_back that ran out of memory
  // after pthread_create lost the handle while the thread still wrote to
  // the entry (a crash once the handler's exception had freed it).
  if (threads_.size() == threads_.capacity()) threads_.reserve(std::max<size_t>(8, 2 * threads_.capacity()));
  pthread_t thread;
  if (pthread_create(&thread, export_thread_attributes(), run_export, &e) == 0) {
    threads_.push_back(thread);
  } else {
    // No thread to be had (resources exhausted): export on this thread, so
    // that the value is not lost and the Inform is still answered.
    run_export(&e);
  }
}

bool ValueExport::finish() {
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
  threads_.clear();
  bool stored = true;
  for (const Entry &e : entries_) stored = stored && e.stored;
  entries_.clear();
  return stored;
}
