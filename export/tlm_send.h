// Export of one monitored value to the current second's sender file.
#pragma once

class SenderLineHost;

// The body of one export thread. `*Name`, `*Value` and `*imsi` are the
// parameter's full name, its value and the device's IMSI, NUL-terminated,
// only read, and must stay valid until the call returns (the handler joins
// its export threads before the request's memory goes). Reads the clock once
// and appends one line stamped with that second to the sender file of that
// second under settings::sender_prefix, in one write (see
// compose_value_line). Writes nothing when the IMSI is not usable
// (imsi_is_usable, asked on every call) or any pointer is null. A failed write is reported on
// standard error, at most once a second; nothing is returned or thrown.
// Many threads at once.
void TLM_Send(char **Name, char **Value, char **imsi);

// TLM_Send with the files under `prefix`, telling whether the value is
// stored: true when its line is on disk, or when by decision it has none
// (null pointer, IMSI not usable); false when the line could not be written.
bool export_to_sender_file(const char *prefix, const char *name,
                           const char *value, const char *imsi);

// The same for a value of `host`, whose IMSI rule was asked already: the
// body of an export thread of ValueExport, which asks it once per Inform.
bool export_to_sender_file(const char *prefix, const char *name,
                           const char *value, const SenderLineHost &host);
