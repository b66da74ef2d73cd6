// The fuzz harnesses linked into the one replay program of the sanitizer build. Each harness's
// file is compiled with its two libFuzzer entry points renamed after the harness, and the build
// writes the table of them (replay_harnesses.cpp in the build folder).
#pragma once

#include <cstddef>
#include <cstdint>

struct replay_harness {
  const char* name;  // the folder tests/fuzz/<name>/
  int (*initialize)(int* argc, char*** argv);
  int (*run_one)(const std::uint8_t* data, std::size_t size);
};

extern const replay_harness replay_harnesses[];
extern const int replay_harness_count;
