// The ring work array: an anonymous mapping whose zones are mapped again, page run by page run,
// onto one shared memory file per zone, so that the zone's pages repeat the file's.
#include "framework/core/ring_array.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Most mappings one array may make: the system limits a process's mappings (65,530 by default),
// and the rest of the run needs its share.
constexpr long most_mappings = 16384;

std::size_t page_bytes() {
  const long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<std::size_t>(p) : 4096;
}

// Whether the zones lie in 1..n in order and apart.
bool zones_valid(int n, const std::vector<ring_zone>& zones) {
  int after = 0;
  for (const ring_zone& z : zones) {
    if (z.first <= after || z.last < z.first || z.last > n || z.period < 1) return false;
    after = z.last;
  }
  return true;
}

// Whether every zone starts and ends on a page's edge and its period is whole pages, within the
// mapping limit.
bool zones_map(const std::vector<ring_zone>& zones, std::size_t page) {
  const std::size_t per_page = page / sizeof(double);
  if (per_page == 0 || page % sizeof(double) != 0) return false;
  long mappings = 0;
  for (const ring_zone& z : zones) {
    if ((static_cast<std::size_t>(z.first) - 1) % per_page != 0 ||
        static_cast<std::size_t>(z.last) % per_page != 0 ||
        static_cast<std::size_t>(z.period) % per_page != 0)
      return false;
    mappings += (static_cast<long>(z.last) - z.first) / z.period + 1;
  }
  return mappings <= most_mappings;
}

// Maps each zone's runs of `period` elements onto the zone's own part of a shared memory file;
// false when the system refuses any of it.
bool map_rings(double* data, const std::vector<ring_zone>& zones) {
  std::size_t file_bytes = 0;
  for (const ring_zone& z : zones)
    file_bytes += static_cast<std::size_t>(z.period) * sizeof(double);
  if (file_bytes == 0) return true;
  const int fd = memfd_create("torva-ring", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(file_bytes)) == 0;
  off_t offset = 0;
  for (const ring_zone& z : zones) {
    for (long e = z.first; ok && e <= z.last; e += z.period) {
      const long elements = z.last - e + 1 < z.period ? z.last - e + 1 : z.period;
      void* at = data + e;
      void* got = mmap(at, static_cast<std::size_t>(elements) * sizeof(double),
                       PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, offset);
      ok = got == at;
    }
    offset += static_cast<off_t>(z.period) * static_cast<off_t>(sizeof(double));
  }
  close(fd);
  return ok;
}

}  // namespace

bool ring_array1d::allocate(int n, const std::vector<ring_zone>& zones) {
  reset();
  if (n < 0 || !zones_valid(n, zones)) return false;
  const std::size_t page = page_bytes();
  // Element 1 starts a page: one page before it holds element 0.
  const std::size_t data_bytes = static_cast<std::size_t>(n) * sizeof(double);
  const std::size_t bytes = page + (data_bytes + page - 1) / page * page;
  // The region, its zones mapped onto their rings when `ringed`; false when the system refuses.
  auto make = [&](bool ringed) {
    void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    double* data = reinterpret_cast<double*>(static_cast<char*>(region) + page) - 1;
    if (ringed && !map_rings(data, zones)) {
      munmap(region, bytes);
      return false;
    }
    region_ = region;
    region_bytes_ = bytes;
    data_ = data;
    count_ = n;
    rings_ = ringed;
    return true;
  };
  return (!zones.empty() && zones_map(zones, page) && make(true)) || make(false);
}

void ring_array1d::reset() noexcept {
  if (region_ != nullptr) munmap(region_, region_bytes_);
  region_ = nullptr;
  region_bytes_ = 0;
  data_ = nullptr;
  count_ = 0;
  rings_ = false;
}
