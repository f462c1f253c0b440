// Prints what one exclusion test costs: each pattern against paths that grow in
// depth (components of 8 bytes) and in length (one long component), nanoseconds
// per path and per byte. Patterns that make a backtracking matcher exponential
// or overflow its stack are among them; their cost should grow with the path
// like the others'. Prints figures only; it passes or fails nothing.
//
//   zzd_exclude_match_bench [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/exclude_patterns.h"

namespace {

double NanosecondsPerMatch(const zzd::ExcludePatterns& patterns, const std::string& path,
                           int repeat) {
  // Enough matches to take about a millisecond at the least.
  const int rounds = std::max(1, static_cast<int>(200000 / (path.size() + 16)));
  std::vector<double> samples;
  volatile bool sink = false;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) sink = sink ^ patterns.Matches(path);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    samples.push_back(took.count() / rounds);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--repeat N]\n", argv[0]);
      return 2;
    }
  }
  const char* const kPatterns[] = {"(.*/)?build",       "(.*/)*build",   "(a*)*b",
                                   "((((((x|/))))))*q", ".*\\.(o|a|so)", "[^/]*/tmp(/.*)?"};
  std::printf("median of %d runs, ns per path (ns per byte)\n", repeat);
  std::printf("%-20s %-8s %10s %10s %10s %10s\n", "pattern", "paths", "64 B", "512 B", "4 KiB",
              "32 KiB");
  for (const char* text : kPatterns) {
    zzd::ExcludePatterns patterns;
    std::string reason;
    if (!patterns.Add(text, &reason)) {
      std::printf("%-20s refused: %s\n", text, reason.c_str());
      continue;
    }
    for (const char* shape : {"deep", "long"}) {
      std::printf("%-20s %-8s", text, shape);
      for (const std::size_t size : {64u, 512u, 4096u, 32768u}) {
        std::string path;
        if (std::strcmp(shape, "deep") == 0) {
          while (path.size() + 8 <= size) path += "aaaaaax/";
        } else {
          path.assign(size - 1, 'x');
          path.insert(0, "/");
        }
        const double ns = NanosecondsPerMatch(patterns, path, repeat);
        std::printf(" %7.0f (%4.1f)", ns, ns / static_cast<double>(path.size()));
      }
      std::printf("\n");
    }
  }
  return 0;
}
