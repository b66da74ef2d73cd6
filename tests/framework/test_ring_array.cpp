// Tests of the ring work array: a zone's elements share their memory with those a period away,
// nothing outside the zones does, the memory starts zeroed, and zones the pages cannot follow
// leave plain memory that behaves as any array.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "framework/core/ring_array.h"

namespace test_ring_array_tests {

// Elements per page of this system.
int page_elements() {
  return static_cast<int>(sysconf(_SC_PAGESIZE) / static_cast<long>(sizeof(double)));
}

}  // namespace test_ring_array_tests

using test_ring_array_tests::page_elements;

TEST(RingArray, AZonesElementsRepeatTheRingAndNothingElseDoes) {
  const int p = page_elements();
  // Zones of two pages' period over pages 2..7 and 10..12 (a last run shorter than the period),
  // plain pages around and between them, and a ragged tail.
  const int n = 14 * p + 7;
  const std::vector<ring_zone> zones = {{1 + 2 * p, 8 * p, 2 * p}, {1 + 10 * p, 13 * p, 2 * p}};
  ring_array1d a;
  ASSERT_TRUE(a.allocate(n, zones));
  ASSERT_TRUE(a.rings()) << "this system maps shared memory files; the ring must be made";
  double* x = a.data();
  for (int i = 0; i <= n; ++i) ASSERT_EQ(x[i], 0.0) << i;
  // Every element written with its index, in order: inside a zone the last write of each ring
  // slot wins, outside one every element keeps its own.
  for (int i = 0; i <= n; ++i) x[i] = i;
  auto zone_of = [&](int i) -> const ring_zone* {
    for (const ring_zone& z : zones)
      if (i >= z.first && i <= z.last) return &z;
    return nullptr;
  };
  for (int i = 0; i <= n; ++i) {
    const ring_zone* z = zone_of(i);
    if (z == nullptr) {
      ASSERT_EQ(x[i], i) << i;
      continue;
    }
    // The last element of the zone on the same ring slot.
    int last = i;
    while (last + z->period <= z->last) last += z->period;
    ASSERT_EQ(x[i], last) << i;
  }
  // A write through one element shows through every element of its slot, and only there.
  x[zones[0].first + 3] = -1.0;
  EXPECT_EQ(x[zones[0].first + 3 + 2 * p], -1.0);
  EXPECT_EQ(x[zones[0].first + 3 + 4 * p], -1.0);
  EXPECT_NE(x[zones[1].first + 3], -1.0);  // the other zone has its own ring
  EXPECT_NE(x[zones[0].first + 3 - p], -1.0);
}

TEST(RingArray, ZonesThePagesCannotFollowLeavePlainMemoryAndBadZonesAreRefused) {
  const int p = page_elements();
  const int n = 8 * p;
  struct bad_case {
    const char* what;
    std::vector<ring_zone> zones;
    bool allocates;
  };
  const bad_case cases[] = {
      {"no zones", {}, true},
      {"zone not starting a page", {{2, 4 * p, p}}, true},
      {"zone not ending a page", {{1, 4 * p - 1, p}}, true},
      {"period not whole pages", {{1, 4 * p, p + 1}}, true},
      {"zone past the array", {{1, n + p, p}}, false},
      {"zones out of order", {{1 + 4 * p, 6 * p, p}, {1, 2 * p, p}}, false},
      {"zones overlapping", {{1, 4 * p, p}, {1 + 3 * p, 6 * p, p}}, false},
      {"zone from element 0", {{0, 2 * p, p}}, false},
  };
  for (const bad_case& c : cases) {
    ring_array1d a;
    ASSERT_EQ(a.allocate(n, c.zones), c.allocates) << c.what;
    if (!c.allocates) {
      EXPECT_TRUE(a.empty()) << c.what;
      continue;
    }
    EXPECT_FALSE(a.rings()) << c.what;
    double* x = a.data();
    for (int i = 0; i <= n; ++i) x[i] = i;
    for (int i = 0; i <= n; ++i) ASSERT_EQ(x[i], i) << c.what << " element " << i;
  }
  ring_array1d none;
  EXPECT_FALSE(none.allocate(-1, {}));
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(none.allocate(0, {}));
  EXPECT_EQ(none.data()[0], 0.0);
}
