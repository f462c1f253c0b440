// Small pieces shared by the fuzz targets: scratch files and directories made once
// per fuzzing process (and removed at its exit), plain file access that does not
// go through the code under test, and a check that ends the process with a message.
#ifndef ZZD_FUZZ_FUZZ_SUPPORT_H_
#define ZZD_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <stdio.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zzd::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Ends the process, which libFuzzer reports as a crash with the input that led here.
#define ZZD_FUZZ_CHECK(condition)                                                        \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

inline std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// A new empty file in the temporary directory; empty on failure.
inline std::string MakeScratchFile(const char* stem) {
  std::string pattern = TemporaryDirectory() + "/" + stem + "_XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return std::string();
  close(fd);
  return pattern;
}

// A new empty directory in the temporary directory; empty on failure.
inline std::string MakeScratchDirectory(const char* stem) {
  std::string pattern = TemporaryDirectory() + "/" + stem + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

// Paths are ASCII or UTF-8 bytes that the tool's own conversion maps one unit per
// byte for ASCII; the scratch paths are ASCII.
inline std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// The whole file; empty when it cannot be read.
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < 0) return Bytes();
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return in ? bytes : Bytes();
}

inline bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out.good();
}

// Standard output collected in memory while a parse runs.
class CapturedOutput {
 public:
  // Standard error is captured too, and dropped: the reasons that follow the
  // failure lines would otherwise cost a write on every failing input.
  CapturedOutput() : saved_(stdout), saved_error_(stderr) {
    std::fflush(stdout);
    stdout = open_memstream(&buffer_, &size_);
    ZZD_FUZZ_CHECK(stdout != nullptr);
    stderr = open_memstream(&error_buffer_, &error_size_);
    ZZD_FUZZ_CHECK(stderr != nullptr);
  }
  ~CapturedOutput() {
    std::free(buffer_);
    std::free(error_buffer_);
  }

  std::string Finish() {
    std::fclose(stdout);
    stdout = saved_;
    std::fclose(stderr);
    stderr = saved_error_;
    return std::string(buffer_, size_);
  }

 private:
  FILE* saved_;
  FILE* saved_error_;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  char* error_buffer_ = nullptr;
  std::size_t error_size_ = 0;
};

// Reads bytes from the front of a fuzz input; past its end every read gives zeros.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Fixed16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::uint32_t Fixed32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
  }
  // Up to count bytes, fewer at the end of the input.
  Bytes Take(std::size_t count) {
    const std::size_t n = count < size_ - at_ ? count : size_ - at_;
    Bytes bytes(data_ + at_, data_ + at_ + n);
    at_ += n;
    return bytes;
  }
  Bytes Rest() { return Take(size_ - at_); }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace zzd::fuzz

#endif  // ZZD_FUZZ_FUZZ_SUPPORT_H_
