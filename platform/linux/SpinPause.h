#pragma once

namespace standin {

// Tells the processor that the thread is spinning, where it has a way to hear it.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace standin
