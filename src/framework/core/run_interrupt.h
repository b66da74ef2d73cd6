// Interruption of a run by the operating system: SIGTERM and SIGINT set a flag that the run
// driver reads after each step of the time loop, so that the outputs written so far are finished
// on whole lines and frames before the run stops and says so. The sub-step loops of the routing
// schemes (overland, lakes, channels, groundwater) read it between sub-steps, so that one long
// step does not hold the run past the signal.
#pragma once

#include <atomic>
#include <csignal>

// The number of the interrupting signal received, or 0. Written only by the signal handler.
extern volatile std::sig_atomic_t interrupt_signal;

// True once a signal has asked the run to stop. A sub-step loop that sees it leaves its step
// unfinished; the driver then stops the run before any later step or output uses that state.
inline bool run_interrupted() {
  return interrupt_signal != 0;
}

// The units of work begun after the signal by the loops that stop on it: a map row, a record of
// a precipitation file or a line of a channel file read, a sub-step of a routing or transport
// scheme or a round of the Richards columns taken. The interrupted run reports it, so that how
// promptly a signal was heard is told by the work done after it, not by the clock.
extern std::atomic<long> work_after_signal;

// Called where such a loop begins a unit of work, after its look at the signal: counts the unit
// when a signal has come. One read of the flag while no signal has come.
inline void note_work_unit() {
  if (interrupt_signal != 0) work_after_signal.fetch_add(1, std::memory_order_relaxed);
}

// Called first in main: holds SIGTERM and SIGINT, so that a signal sent before the handler is in
// place waits for it rather than ending the process (a restart of the program in place keeps
// them held, and a signal that came in the meantime waiting).
void hold_interrupt_signals();

// Installs the handler of SIGTERM and SIGINT for the program, then lets the held signals come: the
// first signal only sets interrupt_signal; a second one ends the process at once, as the default
// would. A signal that the process was started ignoring stays ignored.
void install_interrupt_handlers();

// The exit status of a process ended by `signal` by convention: 128 + its number.
inline int interrupted_exit_status(int signal) {
  return 128 + signal;
}
