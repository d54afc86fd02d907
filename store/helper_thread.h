// Where helper threads run. On some systems a new thread starts on the
// processor of the thread that creates it and shares it until the
// scheduler balances the load, several milliseconds later; a run whose
// threads hand work to each other then goes no faster than one thread. A
// helper therefore moves off its creator's processor as it starts.
#ifndef NOLT_STORE_HELPER_THREAD_H_
#define NOLT_STORE_HELPER_THREAD_H_

// The processor the calling thread runs on now, or -1 when unknown.
int current_cpu();

// Moves the calling thread off cpu, when it runs there and may run
// elsewhere, and then allows it every processor it was allowed before, so
// that the scheduler stays free to place it; it stays where it was moved
// until the scheduler has a reason to move it. Returns the processor it was moved to, or -1
// when it was not moved (cpu unknown or not the thread's, no other
// processor allowed, or the system refused).
int move_off_cpu(int cpu);

#endif  // NOLT_STORE_HELPER_THREAD_H_
