// CWMP_SANITIZED_BUILD is defined in a build under a sanitizer, whose
// shadow memory and allocator make memory limits and peaks meaningless.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CWMP_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CWMP_SANITIZED_BUILD 1
#endif
