#include "store/huge_pages.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "store/helper_thread.h"

namespace {

// The blocks handed out and not yet unmapped. Only large tables live here,
// so there are few, and a release looks through them in turn. The list is
// never destroyed: tables held by static records go back at exit, after
// this file's statics may have been.
std::vector<void*>& mapped = *new std::vector<void*>;

size_t whole_pages(size_t bytes) { return (bytes + kHugePageSize - 1) & ~(kHugePageSize - 1); }

// A fresh mapping of size bytes (whole huge pages), aligned to a huge page.
void* map_aligned(size_t size) {
  // Map a huge page more than needed and trim both ends.
  void* area = mmap(nullptr, size + kHugePageSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = (start + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
  if (aligned > start) munmap(area, aligned - start);
  size_t tail = kHugePageSize - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

// The warmer: once a run has taken kWarmAfter single-page blocks, a thread
// of its own keeps the next one mapped and its memory faulted in, so that
// the kernel clears those pages beside the analysis instead of in its way.
// It holds at most one block that nobody uses yet, and only in runs that
// have already mapped many.
constexpr size_t kWarmAfter = 8;

struct Warmer {
  std::mutex lock;
  std::condition_variable wanted;
  void* ready = nullptr;  // a mapped, faulted-in page nobody holds yet
  bool want = false;      // whether the thread is to make the next one
  bool started = false;   // whether the thread runs (or could not start)
  size_t singles = 0;     // single-page blocks handed out so far
  int starter_cpu = -1;   // where the thread was started: it moves off it
};
Warmer& warmer = *new Warmer;

void warm() {
  move_off_cpu(warmer.starter_cpu);
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(warmer.lock);
      warmer.wanted.wait(hold, [] { return warmer.want; });
    }
    void* block = map_aligned(kHugePageSize);
    if (block != nullptr) {
      // Nobody else sees the block yet, so writing it is safe; a write per
      // small page faults in all of it, huge pages or not.
      volatile char* bytes = static_cast<char*>(block);
      for (size_t at = 0; at < kHugePageSize; at += 4096) bytes[at] = 0;
    }
    std::lock_guard<std::mutex> hold(warmer.lock);
    warmer.ready = block;
    warmer.want = false;
  }
}

// A single huge page, from the warmer when it has one ready; asks it for
// the next.
void* single_page() {
  void* block = nullptr;
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(warmer.lock);
    block = warmer.ready;
    warmer.ready = nullptr;
    if (++warmer.singles >= kWarmAfter && !warmer.want) {
      warmer.want = true;
      start = !warmer.started;
      warmer.started = true;
    }
  }
  if (start) {
    // Set before the thread exists, read only by it.
    warmer.starter_cpu = current_cpu();
    try {
      std::thread(warm).detach();
    } catch (const std::system_error&) {
      // Without the thread every block is mapped where it is asked for.
      std::lock_guard<std::mutex> hold(warmer.lock);
      warmer.want = false;
    }
  } else {
    warmer.wanted.notify_one();
  }
  return block != nullptr ? block : map_aligned(kHugePageSize);
}

}  // namespace

void* map_huge(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePageSize) return nullptr;
  size_t size = whole_pages(bytes);
  void* block = size == kHugePageSize ? single_page() : map_aligned(size);
  if (block != nullptr) mapped.push_back(block);
  return block;
}

bool unmap_huge(void* block, size_t bytes) {
  for (size_t i = 0; i < mapped.size(); ++i) {
    if (mapped[i] != block) continue;
    mapped[i] = mapped.back();
    mapped.pop_back();
    munmap(block, whole_pages(bytes));
    return true;
  }
  return false;
}
