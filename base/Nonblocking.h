#pragma once

// Marks a function that runs on the audio device's thread and must never block: compilers that
// know the attribute check it, and builds with -fsanitize=realtime stop at any allocation, lock
// or blocking call made inside it at run time.
#if defined(__clang__) && defined(__has_cpp_attribute)
 #if __has_cpp_attribute(clang::nonblocking)
  #define LUMORA_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef LUMORA_NONBLOCKING
 #define LUMORA_NONBLOCKING
#endif
