// What every benchmark shares: its comma-separated lists of sizes or thread counts, the hash of
// an end state's bits, the processor and load it ran on, printed so that figures from different
// machines and loads are not compared blindly, and the warming of a new team of threads.
#pragma once

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/text_tokens.h"

// The whole numbers of a list such as "1,2,4,8"; a token that is not one stops the benchmark.
inline std::vector<int> parse_list(const char* text) {
  std::vector<int> values;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view token = rest.substr(0, comma);
    int value = 0;
    if (!parse_int(token, value)) {
      std::fprintf(stderr, "not a whole number in the list \"%s\": \"%.*s\"\n", text,
                   static_cast<int>(token.size()), token.data());
      std::exit(2);
    }
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return values;
}

// The processor's name from /proc/cpuinfo and the load average at the start.
inline void print_machine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string name = "unknown";
  for (std::string line; std::getline(cpu, line);)
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      name = line.substr(line.find(':') + 2);
      break;
    }
  std::ifstream load("/proc/loadavg");
  std::string average;
  std::getline(load, average);
  std::printf("processor: %s\nload average: %s\n", name.c_str(), average.c_str());
}

// FNV-1a hash of the bytes of an end state: equal hashes across builds and thread counts mean
// the same bits.
inline unsigned long long state_hash(const std::vector<double>& state) {
  unsigned long long h = 14695981039346656037ULL;
  for (const double v : state) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ULL;
  }
  return h;
}

// Keeps a team of `threads` meeting for `seconds` before a benchmark times it, without touching
// the model's state: the scheduler can start a new team's threads two to a processor and take
// tens of milliseconds to spread them. On an 8-processor EPYC one run in five of the pipe
// network's 1,001-junction tree then stepped ten times slower on eight threads for some 70 ms
// (625 context switches and 8 migrations in the run, against 10 to 20 and none or one).
inline void warm_team(int threads, double seconds = 0.2) {
  const auto start = std::chrono::steady_clock::now();
  double total = 0.0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
#pragma omp parallel num_threads(threads) reduction(+ : total)
    {
      double x = omp_get_thread_num();
      for (int i = 0; i < 20000; ++i) x = x * 0.999999 + 1.0;
      total += x;
    }
  }
  volatile double sink = total;
  (void)sink;
}
