// The one random generator of the tests and the benchmarks: splitmix64, which
// gives the same sequence on every host and with every standard library (the
// standard distributions do not), so a failing case or a benchmark set can be
// made again anywhere from its seed.
#ifndef ZZD_TESTS_SUPPORT_RNG_H_
#define ZZD_TESTS_SUPPORT_RNG_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zzd::test_support {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [low, high]. REQUIRES: low <= high.
  std::size_t Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
  }

  // True once in n calls on average. REQUIRES: n > 0.
  bool OneIn(std::size_t n) { return Next() % n == 0; }

  // A byte from the top of the next value, where splitmix64 mixes best.
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

 private:
  std::uint64_t state_;
};

// n bytes from the generator seeded with seed: the same on every host, and without
// the short repeats that would let the overlap search share them.
inline std::string Noise(std::size_t n, std::uint64_t seed) {
  Rng rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng.Byte());
  return out;
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_SUPPORT_RNG_H_
