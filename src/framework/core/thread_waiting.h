// How long the threads of the parallel loops spin before they sleep, and the wait of one thread
// for another's progress mark. A thread that reaches the
// end of a loop before the others waits for them; spinning long on a machine whose other work
// keeps the cores busy stalls a run, because the threads it waits for are not running. The
// OpenMP runtime reads its waiting policy once, when it is loaded, before main; so the program
// sets its own bound and starts itself again, once, when the user has set none.
#pragma once

#include <atomic>

// Spin iterations of a waiting thread before it sleeps, 0.3 to 1 ms on the 8-processor EPYC: the
// runtime's default is 300,000 (some 6 ms), and 1,000 is what it takes itself when it has more
// threads than processors. Before the teams were sized by their work and by the processors the
// machine's other work leaves free (machine_load.h), a run of the V-catchment on a loaded machine
// took minutes with the default and whole seconds with 10,000 or 100,000, where 1,000 kept it
// within a second. Sized so, the spinning threads have processors of their own, and bridging the
// one-thread loops of a step matters more: there a sleeping thread took some 140 us to wake, and
// 1,000 spins (10 to 30 us) let the team sleep between nearly every two loops. With 30,000, eight
// threads ran the whole step of 62,500 cells of the overland water and constituents 3.2 times as
// fast as one thread, against 2.3 times with 1,000 (medians of three runs).
inline constexpr const char* bounded_spin_count = "30000";

// Called first in main with its argument vector. When neither OMP_WAIT_POLICY nor
// GOMP_SPINCOUNT is set, sets GOMP_SPINCOUNT to bounded_spin_count and runs the program again
// in place (the same process, arguments, standard streams and the rest of the environment),
// so that the runtime starts with the bound; the second start finds GOMP_SPINCOUNT set and goes
// on, so it never loops. A user's own OMP_WAIT_POLICY or GOMP_SPINCOUNT is kept as it is.
// Returns when the program goes on in this process: the waiting policy was already set, or the
// program could not be started again (it then runs with the runtime's default waiting).
// Either way it first turns on the watch of the machine's other work (machine_load.h), which
// bounds the teams of the parallel loops by the processors the other work leaves free.
void bound_thread_waiting(char** argv);

// Looks a bounded number of times whether `done` reached pass p, then sleeps until it moves:
// on a busy machine a waiting thread gives its processor back. Used by the threads of a
// pipelined pass (the channel constituent routing) to wait for the passes they read.
void wait_for_pass(const std::atomic<int>& done, int p);
