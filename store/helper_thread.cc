#include "store/helper_thread.h"

#include <sched.h>

int current_cpu() { return sched_getcpu(); }

int move_off_cpu(int cpu) {
  cpu_set_t allowed;
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getcpu() != cpu) return -1;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(cpu, &elsewhere);
  if (CPU_COUNT(&elsewhere) == 0) return -1;
  // Narrowing the set moves the thread at once; widening it again does not
  // move it back.
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return -1;
  int moved_to = sched_getcpu();
  sched_setaffinity(0, sizeof allowed, &allowed);
  return moved_to;
}
