// How the server's heap gives memory back to the system after a burst of
// connections. glibc gives every thread that meets contention an arena of
// its own, up to eight per core, and keeps at least 128 KB of each one
// mapped for good; what a burst's threads freed stays resident until the
// heap is trimmed.
#pragma once

// Bounds the heap's arenas to one per online core. Main thread, before the
// first connection thread starts.
void limit_heap_arenas();

// Hands the free pages of every arena back to the system. Costs a walk of
// the heap: for the end of a burst, not for every connection.
void return_free_heap_memory();
