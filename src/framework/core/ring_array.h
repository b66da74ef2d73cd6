// A one-based work array of doubles whose zones repeat a small ring of memory. A sweep that
// writes a value and is done with it within a short distance behind its front needs, of a
// grid-sized work array, only that distance's worth of memory: the array's pages in a zone are
// mapped onto one ring of pages again and again, so element i of the zone shares its memory with
// i + period, i + 2 period and so on. The ring stays in the processor's cache, and the work array
// no longer streams to and from main memory (written back, then read again before the next write)
// on every sweep. Where the system cannot map the pages so, the array is plain memory, which
// serves every sweep the same. The rings are shared memory: a process forked after the array is
// made would share them with its parent (the model never forks; a run started by another
// program is a new process, with rings of its own).
#pragma once

#include <cstddef>
#include <vector>

// A zone of a ring array: elements first..last, each sharing its memory with the elements a
// multiple of `period` away within the zone. first - 1, last and period must be multiples of the
// system's page in elements, or the array is plain memory.
struct ring_zone {
  int first = 0;
  int last = 0;
  int period = 0;
};

class ring_array1d {
 public:
  ring_array1d() = default;
  ring_array1d(const ring_array1d&) = delete;
  ring_array1d& operator=(const ring_array1d&) = delete;
  ~ring_array1d() { reset(); }

  // Replaces the array by n + 1 zeroed elements (indexes 0..n) with the zones given, which must
  // lie in 1..n apart from one another, in order. False (and empty) when n is negative, a zone is
  // out of order or out of range, or the memory cannot be had; true with plain memory when the
  // pages cannot be mapped as asked (rings() then says false).
  bool allocate(int n, const std::vector<ring_zone>& zones);
  void reset() noexcept;

  double* data() noexcept { return data_; }  // element 0; elements 0..count() follow
  int count() const noexcept { return count_; }
  bool empty() const noexcept { return data_ == nullptr; }
  // Whether the zones' pages repeat their rings (else the array is plain memory).
  bool rings() const noexcept { return rings_; }

 private:
  double* data_ = nullptr;
  void* region_ = nullptr;
  std::size_t region_bytes_ = 0;
  int count_ = 0;
  bool rings_ = false;
};
