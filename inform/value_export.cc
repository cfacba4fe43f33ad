#include "value_export.h"

#include <ctime>
#include <system_error>

#include "sender_file.h"
#include "tlm_send.h"

#ifndef CWMP_EXPORT_THREADS
#define CWMP_EXPORT_THREADS 1
#endif

#if CWMP_EXPORT_THREADS

void ValueExport::add(char **name, char **value) {
  try {
    threads_.emplace_back(TLM_Send, name, value, imsi_);
  } catch (const std::system_error &) {
    // No thread to be had (resources exhausted): export on this thread, so
    // that the value is not lost and the Inform is still answered.
    TLM_Send(name, value, imsi_);
  }
}

void ValueExport::finish() {
  for (auto &thread : threads_) thread.join();
  threads_.clear();
}

#else

void ValueExport::add(char **name, char **value) { entries_.push_back({name, value}); }

void ValueExport::finish() {
  SenderLineBatch batch;
  for (const Entry &e : entries_) batch.add(std::time(nullptr), *imsi_, *e.name, *e.value);
  batch.flush();
  entries_.clear();
}

#endif
