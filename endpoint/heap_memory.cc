#include "heap_memory.h"

#include <malloc.h>
#include <unistd.h>

void limit_heap_arenas() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // One per core is enough for the threads that run at once; the other
  // threads of a burst share them. A failure leaves glibc's default.
  if (cores > 0) (void)mallopt(M_ARENA_MAX, static_cast<int>(cores));
}

void return_free_heap_memory() { (void)malloc_trim(0); }
