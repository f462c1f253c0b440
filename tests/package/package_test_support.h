// Shared pieces of the package tests: a scratch directory made fresh for each test,
// plain file helpers that do not go through the code under test, and a small
// encoder that assembles index images and container headers byte by byte from
// the format's description, independent of ImageBuilder and coding.h.
#ifndef ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_
#define ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace zzd::testing {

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

inline void Put16(Bytes* out, std::size_t at, std::uint16_t v) {
  (*out)[at] = static_cast<std::uint8_t>(v & 0xFF);
  (*out)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(Bytes* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline void Put64(Bytes* out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) (*out)[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t Get32(const Bytes& in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 |
         static_cast<std::uint32_t>(in[at + 3]) << 24;
}

inline std::uint64_t Get64(const Bytes& in, std::size_t at) {
  return static_cast<std::uint64_t>(Get32(in, at)) | static_cast<std::uint64_t>(Get32(in, at + 4))
                                                         << 32;
}

// One entry of a hand-made image. type is stored as given (1 file, 2 directory).
struct HandEntry {
  std::string name;
  std::uint32_t type;
  std::string content;
};

// A hand-made image and where its section bodies start, so that tests can damage
// single records.
struct HandImage {
  Bytes bytes;
  std::size_t content_body = 0;
  std::size_t names_body = 0;
  std::size_t name_index_body = 0;
  std::size_t items_body = 0;

  std::size_t item(std::size_t i) const { return items_body + 64 * i; }
  std::size_t name_index(std::size_t i) const { return name_index_body + 16 * i; }
};

// Lays out an index image: 38-byte header, four 64-byte section entries, then the
// bodies "content", "names", "nameindex" (16 bytes a record) and "items" (64 bytes
// a record). Entries must be given in name order; contents are stored one after
// another without sharing, and an empty content gets offset 0xFFFFFFFF.
inline HandImage MakeHandImage(const std::vector<HandEntry>& entries) {
  std::size_t content_size = 0;
  std::size_t names_size = 0;
  for (const HandEntry& e : entries) {
    content_size += e.content.size();
    names_size += e.name.size();
  }
  const std::size_t n = entries.size();
  HandImage image;
  image.content_body = 38 + 4 * 64;
  image.names_body = image.content_body + content_size;
  image.name_index_body = image.names_body + names_size;
  image.items_body = image.name_index_body + 16 * n;
  const std::size_t total = image.items_body + 64 * n;

  Bytes& b = image.bytes;
  b.assign(total, 0);
  const char magic[] = "qvp";
  for (int i = 0; i < 3; ++i) b[i] = static_cast<std::uint8_t>(magic[i]);
  const char signature[] = "BFBE";
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(signature[i]);
  Put32(&b, 12, static_cast<std::uint32_t>(total));
  Put16(&b, 36, 4);

  const struct {
    const char* name;
    std::size_t offset;
    std::size_t size;
  } sections[] = {{"content", image.content_body, content_size},
                  {"names", image.names_body, names_size},
                  {"nameindex", image.name_index_body, 16 * n},
                  {"items", image.items_body, 64 * n}};
  for (std::size_t s = 0; s < 4; ++s) {
    const std::size_t entry = 38 + 64 * s;
    for (std::size_t i = 0; sections[s].name[i] != '\0'; ++i) {
      b[entry + i] = static_cast<std::uint8_t>(sections[s].name[i]);
    }
    Put32(&b, entry + 32, static_cast<std::uint32_t>(sections[s].offset));
    Put32(&b, entry + 36, static_cast<std::uint32_t>(sections[s].size));
  }

  std::size_t content_at = 0;
  std::size_t name_at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const HandEntry& e = entries[i];
    for (std::size_t k = 0; k < e.content.size(); ++k) {
      b[image.content_body + content_at + k] = static_cast<std::uint8_t>(e.content[k]);
    }
    for (std::size_t k = 0; k < e.name.size(); ++k) {
      b[image.names_body + name_at + k] = static_cast<std::uint8_t>(e.name[k]);
    }
    const std::size_t item = image.item(i);
    Put32(&b, item + 0, e.content.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(content_at));
    Put32(&b, item + 4, static_cast<std::uint32_t>(e.content.size()));
    Put32(&b, item + 8, static_cast<std::uint32_t>(name_at));
    Put32(&b, item + 12, static_cast<std::uint32_t>(e.name.size()));
    Put32(&b, item + 16, e.type);
    const std::size_t index = image.name_index(i);
    Put32(&b, index + 0, static_cast<std::uint32_t>(name_at));
    Put32(&b, index + 4, static_cast<std::uint32_t>(e.name.size()));
    Put32(&b, index + 8, static_cast<std::uint32_t>(i));
    content_at += e.content.size();
    name_at += e.name.size();
  }
  return image;
}

// The fields of an 80-byte container header that a test may want to vary.
struct HandContainerHeader {
  std::uint32_t payload_offset = 80;
  std::uint32_t payload_size = 0;
  std::uint32_t scramble_method = 1;
  std::uint8_t key = 0;
};

// "HLVQ", the header fields, then the payload XORed with the key.
inline Bytes MakeHandContainer(const HandContainerHeader& h, const Bytes& payload) {
  Bytes b(80, 0);
  const char magic[] = "HLVQ";
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(magic[i]);
  Put32(&b, 4, 80);
  Put32(&b, 24, static_cast<std::uint32_t>(payload.size() + 80));
  Put32(&b, 36, h.payload_offset);
  Put32(&b, 40, h.payload_size);
  Put32(&b, 44, h.scramble_method);
  b[48] = h.key;
  for (std::uint8_t byte : payload) b.push_back(static_cast<std::uint8_t>(byte ^ h.key));
  return b;
}

// A directory made fresh for each test and removed after it.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = host::MakeScratchDirectory("zzd_package_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const {
    return dir_ + host::kSeparator + host::Slashes(name);
  }
  std::wstring WidePath(const std::string& name) const { return Wide(Path(name)); }

  // The names in the scratch directory, hidden ones included, in sorted order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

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

}  // namespace zzd::testing

#endif  // ZZD_TESTS_PACKAGE_PACKAGE_TEST_SUPPORT_H_
