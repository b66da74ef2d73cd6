// The torva executable: SIGTERM and SIGINT are held from the first instruction, so that a signal
// sent at any moment ends the run as a signal should; then the threads' waiting policy is settled
// (the program may start itself again for it, the signals still held), the handlers of the two
// signals are put in place and the held ones let through; then the vector instruction set and
// the threads' least share of cells a user asked for; then everything happens in the run
// framework's entry.
#include <cstdio>
#include <string>

#include "framework/core/process_info.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/thread_waiting.h"
#include "framework/core/vector_targets.h"
#include "run/entry.h"

namespace {

// Held already as the program is loaded: the executable's pre-initialisers run once the shared
// libraries are mapped and relocated, before any library's initialisers (the message-passing and
// threading runtimes' take tens of milliseconds on a busy machine), so a signal sent then waits
// for the handler too.
extern "C" void hold_interrupts_at_load(int, char**, char**) {
  hold_interrupt_signals();
}

__attribute__((section(".preinit_array"),
               used)) void (*const hold_at_load)(int, char**, char**) = hold_interrupts_at_load;

}  // namespace

int main(int argc, char** argv) {
  hold_interrupt_signals();
  bound_thread_waiting(argv);
  install_interrupt_handlers();
  std::string message;
  if (!use_vector_target_from_environment(message) ||
      !cells_per_thread_from_environment(process_info, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  return torva_main(argc, argv);
}
