// Shared pieces of the package tests: plain file helpers that do not go through
// the code under test, and the scratch directory (ScratchDirTest, from
// support/scratch_dir.h). Hand-made images and containers come from
// index_image/hand_image.h and hand_container.h.
#ifndef ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_
#define ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/scratch_dir.h"

namespace zzd::test_support {

// A descriptor of the file, opened for reading as an application would.
inline int OpenForReading(const std::string& path) {
#ifdef _WIN32
  return ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

inline void CloseDescriptor(int descriptor) {
#ifdef _WIN32
  ::_close(descriptor);
#else
  ::close(descriptor);
#endif
}

using Bytes = std::vector<std::uint8_t>;

// Paths in the tests are ASCII, so widening is one unit per byte.
inline std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Little-endian fields read by hand, for the tests that check written bytes against
// the format's byte table without going through its decoders.
inline std::uint32_t Get32(const Bytes& in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 |
         static_cast<std::uint32_t>(in[at + 3]) << 24;
}

inline std::uint64_t Get64(const Bytes& in, std::size_t at) {
  return static_cast<std::uint64_t>(Get32(in, at)) | static_cast<std::uint64_t>(Get32(in, at + 4))
                                                         << 32;
}

#ifndef _WIN32
// POSIX only. Lowers the process's file size limit for its lifetime, so that writes past the
// limit are cut short and then fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
  bool ok_ = false;
};
#endif  // !_WIN32

// Makes path a sparse file of size bytes; false when the file system refuses.
inline bool MakeSparseFile(const std::string& path, const Bytes& head, std::uint64_t size) {
  WriteBytes(path, head);
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  return !error;
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_
