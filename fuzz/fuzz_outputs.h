// The fuzz target's device documents and sender files: made once, emptied
// now and then so that a long run does not fill the disk.
#pragma once

// Creates the spool directory (and its parent); false when it cannot.
[[nodiscard]] bool make_output_directories();

// Removes every device document and sender file written so far.
void remove_outputs();
