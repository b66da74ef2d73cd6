// The per-cell allocator of the start-up readers: the overland and soil set-ups of read_maps
// allocate their run's per-cell arrays through it, each at most once, and stop the run at the
// first failure.
#pragma once

#include "framework/core/error_state.h"
#include "framework/core/raw_arrays.h"

// Allocates per-cell arrays of `n` elements (one spare), zero-filled, each at most once; the
// first failure is reported (the allocation message, then code 4000).
class cell_allocator {
 public:
  explicit cell_allocator(int n) : n_(n) {}
  bool ok() const { return ok_; }
  void dbl(raw_array1d<double>& a, const char* name, int n = -1) {
    if (!ok_ || !a.empty()) return;
    const int size = n < 0 ? n_ : n;
    alloc_1d_double(a, size, name);
    if (size > 0 && a.empty()) fail();
  }
  void integer(raw_array1d<int>& a, const char* name, int n = -1) {
    if (!ok_ || !a.empty()) return;
    const int size = n < 0 ? n_ : n;
    alloc_1d_int(a, size, name);
    if (size > 0 && a.empty()) fail();
  }
  void grid(raw_array2d<double>& a, int columns, const char* name) {
    if (!ok_ || !a.empty() || n_ <= 0) return;
    alloc_2d_double_named(n_, columns, a, name);
    if (a.empty()) fail();
  }

 private:
  void fail() {
    ok_ = false;
    stop_now();
  }
  int n_;
  bool ok_ = true;
};
