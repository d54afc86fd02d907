// A walk through a tree's records in name order that keeps the next few
// records in sight. Records lie in the order they were made, not in name
// order, so a report that prints each record's lines would wait for memory
// at every one; with the records ahead known, what they read is fetched
// while the ones before them print.
#ifndef NOLT_STORE_RECORD_WINDOW_H_
#define NOLT_STORE_RECORD_WINDOW_H_

#include <cstddef>

#include "store/tree.h"

template <typename T>
class RecordWindow {
 public:
  static constexpr size_t kWindow = 8;

  explicit RecordWindow(const NameTree<T>& tree) : cursor_(tree) {
    for (const T*& slot : ring_) slot = take();
  }
  // The current record, or null past the last.
  const T* get() const { return ring_[at_ % kWindow]; }
  // The record distance (below kWindow) places after the current one, or
  // null past the last.
  const T* ahead(size_t distance) const { return ring_[(at_ + distance) % kWindow]; }
  void advance() {
    // The current slot takes the record kWindow places on.
    ring_[at_ % kWindow] = take();
    ++at_;
  }

 private:
  const T* take() {
    const T* next = cursor_.get();
    if (next != nullptr) cursor_.advance();
    return next;
  }

  typename NameTree<T>::Cursor cursor_;
  const T* ring_[kWindow];
  size_t at_ = 0;
};

#endif  // NOLT_STORE_RECORD_WINDOW_H_
