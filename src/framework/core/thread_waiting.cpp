// The program's own waiting policy for the threads of its parallel loops: main calls
// bound_thread_waiting before anything else, which restarts the program once with a bounded
// spin count when the environment gives no waiting policy; wait_for_pass is the bounded look
// and sleep of a thread waiting for another's pass.
#include "framework/core/thread_waiting.h"

#include <unistd.h>

#include <cstdlib>

#include "framework/core/machine_load.h"

void bound_thread_waiting(char** argv) {
  if (argv != nullptr && argv[0] != nullptr && std::getenv("OMP_WAIT_POLICY") == nullptr &&
      std::getenv("GOMP_SPINCOUNT") == nullptr &&
      setenv("GOMP_SPINCOUNT", bounded_spin_count, 1) == 0) {
    execv("/proc/self/exe", argv);
    // Not started again: the runtime keeps the waiting it read at load time, and the variable is
    // taken back so that nothing else sees a bound that is not in force.
    unsetenv("GOMP_SPINCOUNT");
  }
  // In the process that goes on: the program started again takes its own first reading.
  watch_machine_load(true);
}

void wait_for_pass(const std::atomic<int>& done, int p) {
  constexpr int looks = 200;
  int seen = done.load(std::memory_order_acquire);
  for (int i = 0; seen < p && i < looks; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    seen = done.load(std::memory_order_acquire);
  }
  while (seen < p) {
    done.wait(seen, std::memory_order_acquire);
    seen = done.load(std::memory_order_acquire);
  }
}
