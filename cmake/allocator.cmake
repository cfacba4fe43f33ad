# The allocator the server programs are linked with. glibc's malloc is the
# default; jemalloc and tcmalloc (gperftools' minimal library, without its
# heap profiler) are Debian's, linked ahead of libc so that they take every
# malloc and free of the process, the runtime's included.
set(CWMP_ALLOCATOR "glibc" CACHE STRING "Allocator of the server programs: glibc, jemalloc or tcmalloc")
set_property(CACHE CWMP_ALLOCATOR PROPERTY STRINGS glibc jemalloc tcmalloc)

add_library(cwmp_allocator INTERFACE)
if(CWMP_ALLOCATOR STREQUAL "glibc")
  # nothing to link
elseif(CWMP_ALLOCATOR STREQUAL "jemalloc" OR CWMP_ALLOCATOR STREQUAL "tcmalloc")
  if(CWMP_SANITIZE)
    message(FATAL_ERROR "CWMP_ALLOCATOR=${CWMP_ALLOCATOR}: the sanitizers bring their own allocator; use glibc with CWMP_SANITIZE")
  endif()
  if(CWMP_ALLOCATOR STREQUAL "jemalloc")
    find_library(CWMP_ALLOCATOR_LIBRARY NAMES jemalloc)
    set(package libjemalloc-dev)
  else()
    find_library(CWMP_ALLOCATOR_LIBRARY NAMES tcmalloc_minimal)
    set(package libgoogle-perftools-dev)
  endif()
  if(NOT CWMP_ALLOCATOR_LIBRARY)
    message(FATAL_ERROR "CWMP_ALLOCATOR=${CWMP_ALLOCATOR}: library not found; apt-get install ${package}")
  endif()
  target_link_libraries(cwmp_allocator INTERFACE "${CWMP_ALLOCATOR_LIBRARY}")
else()
  message(FATAL_ERROR "CWMP_ALLOCATOR must be glibc, jemalloc or tcmalloc, not '${CWMP_ALLOCATOR}'")
endif()
