// zo_zazu_dade for C++ (C++17 or later): the C API of zo_zazu_dade.h wrapped in
// a move-only Package that closes itself, with std::string_view names,
// std::filesystem::path paths and std::optional answers. Header-only: what an
// application links is the C library.
//
//   zo_zazu_dade::Error error;
//   auto package = zo_zazu_dade::Package::Open("assets.qvlib", &error);
//   if (!package) { std::cerr << error.message << '\n'; return 1; }
//   if (auto item = package->Find("images/logo.png")) use(item->bytes());
//
// The same threading rules hold as for the C API: the const members may be called
// from any number of threads at once on one Package.
#ifndef ZO_ZAZU_DADE_ZO_ZAZU_DADE_HPP_
#define ZO_ZAZU_DADE_ZO_ZAZU_DADE_HPP_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zo_zazu_dade/zo_zazu_dade.h"

namespace zo_zazu_dade {

// Why an open failed: the C result code, the host's error code, and the text.
struct Error {
  int code = ZZD_OK;
  int host_code = 0;
  unsigned long long offset = 0;
  std::string message;
};

// One item in place; valid while its Package lives.
struct Item {
  std::uint32_t index = 0;
  std::uint32_t kind = 0;
  std::string_view name;
  std::uint64_t size = 0;
  const void* data = nullptr;

  bool is_directory() const { return kind == ZZD_KIND_DIRECTORY; }
  bool is_file() const { return kind == ZZD_KIND_FILE; }
  std::string_view bytes() const {
    return data == nullptr
               ? std::string_view()
               : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
};

class Package {
 public:
  // Opens the package at path; std::nullopt on failure, with *error filled.
  static std::optional<Package> Open(const std::filesystem::path& path, Error* error = nullptr,
                                     unsigned flags = 0) {
    return Opened(OpenNative(path.native(), flags), error);
  }
  static std::optional<Package> Open(std::string_view path, Error* error = nullptr,
                                     unsigned flags = 0) {
    const std::string text(path);
    zzd_package* package = nullptr;
    zzd_error reason;
    const int code = zzd_open(text.c_str(), flags, &package, &reason);
    return Opened({code, package, reason}, error);
  }
  static std::optional<Package> Open(const std::string& path, Error* error = nullptr,
                                     unsigned flags = 0) {
    return Open(std::string_view(path), error, flags);
  }
  static std::optional<Package> Open(const char* path, Error* error = nullptr, unsigned flags = 0) {
    return Open(std::string_view(path == nullptr ? "" : path), error, flags);
  }

  // The package in size bytes at data: borrowed (kept unchanged until the Package
  // goes), or copied with ZZD_OPEN_COPY.
  static std::optional<Package> OpenMemory(const void* data, std::size_t size,
                                           Error* error = nullptr, unsigned flags = 0) {
    zzd_package* package = nullptr;
    zzd_error reason;
    const int code = zzd_open_memory(data, size, flags, &package, &reason);
    return Opened({code, package, reason}, error);
  }

  // The package in the file open at descriptor, which stays the caller's.
  static std::optional<Package> OpenDescriptor(int descriptor, Error* error = nullptr,
                                               unsigned flags = 0) {
    zzd_package* package = nullptr;
    zzd_error reason;
    const int code = zzd_open_fd(descriptor, flags, &package, &reason);
    return Opened({code, package, reason}, error);
  }

  Package(Package&& other) noexcept : package_(std::exchange(other.package_, nullptr)) {}
  Package& operator=(Package&& other) noexcept {
    if (this != &other) {
      zzd_close(package_);
      package_ = std::exchange(other.package_, nullptr);
    }
    return *this;
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package() { zzd_close(package_); }

  std::uint32_t Count() const { return zzd_count(package_); }

  // The item of exactly this name; std::nullopt when there is none, or when its
  // record is damaged (*code, when given, tells which).
  std::optional<Item> Find(std::string_view name, int* code = nullptr) const {
    zzd_item item;
    return Answer(zzd_find_n(package_, name.data(), name.size(), &item), item, code);
  }

  // The item at position index in name order.
  std::optional<Item> At(std::uint32_t index, int* code = nullptr) const {
    zzd_item item;
    return Answer(zzd_item_at(package_, index, &item), item, code);
  }

  bool Intact() const { return zzd_intact(package_) == ZZD_OK; }

 private:
  struct Result {
    int code;
    zzd_package* package;
    zzd_error reason;
  };

  explicit Package(zzd_package* package) : package_(package) {}

  static Result OpenNative(const std::string& path, unsigned flags) {
    Result result{ZZD_OK, nullptr, zzd_error()};
    result.code = zzd_open(path.c_str(), flags, &result.package, &result.reason);
    return result;
  }
  static Result OpenNative(const std::wstring& path, unsigned flags) {
    Result result{ZZD_OK, nullptr, zzd_error()};
    result.code = zzd_open_wide(path.c_str(), flags, &result.package, &result.reason);
    return result;
  }

  static std::optional<Package> Opened(const Result& result, Error* error) {
    if (result.code == ZZD_OK) return Package(result.package);
    if (error != nullptr) {
      error->code = result.code;
      error->host_code = result.reason.host_code;
      error->offset = result.reason.offset;
      error->message = result.reason.message;
    }
    return std::nullopt;
  }

  static std::optional<Item> Answer(int result, const zzd_item& item, int* code) {
    if (code != nullptr) *code = result;
    if (result != ZZD_OK) return std::nullopt;
    return Item{item.index, item.kind, std::string_view(item.name, item.name_length), item.size,
                item.data};
  }

  zzd_package* package_ = nullptr;
};

}  // namespace zo_zazu_dade

#endif  // ZO_ZAZU_DADE_ZO_ZAZU_DADE_HPP_
