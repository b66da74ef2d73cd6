// Interruption of a run: the handler of SIGTERM and SIGINT, installed by the program entry. It
// does what is safe in a signal handler and nothing more: it stores the signal's number. The
// entry holds both signals from its first instruction until the handler is in place, so that a
// signal sent at any moment after the program started ends the run as a signal should.
#include "framework/core/run_interrupt.h"

volatile std::sig_atomic_t interrupt_signal = 0;
std::atomic<long> work_after_signal{0};

namespace {

extern "C" void note_interrupt(int signal) {
  interrupt_signal = signal;
}

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void hold_interrupt_signals() {
  const sigset_t set = interrupt_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  // A write in progress goes on after the handler; the second signal takes the default.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT}) {
    // A signal the starting process ignores stays ignored: a program started in the background
    // by a shell ignores SIGINT, so that Ctrl-C in the terminal stops only the foreground job.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
  // A signal held since the start (or by the process that started this one) comes now.
  const sigset_t set = interrupt_signals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
