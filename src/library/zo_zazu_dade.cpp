// The C face of the reading library: each open package is one PackageReader,
// and each call turns the reader's answers and reasons into the C results.
// Nothing here lets an exception out: an allocation that fails is ZZD_ERR_NO_MEMORY.
#include "zo_zazu_dade/zo_zazu_dade.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "package/package_reader.h"

// Opens packages from a path, a descriptor, a handle or memory, then lists and looks up their
// items for C callers. The zzd_open functions differ only in the lambda they pass to OpenWith,
// which checks the flags, makes the zzd_package and runs the lambda on its reader. A refusal
// passes through CodeOf, and for opens through Detailed, which also fills the caller's zzd_error.
// Lookups run on an opened package and copy the reader's entry into a zzd_item through Fill. The
// package holds the reader by value, so zzd_close ends both together.
struct zzd_package {
  zzd::PackageReader reader;
};

namespace {

using Kind = zzd::PackageError::Kind;

// Several kinds share one code, so the finer distinction reaches C callers only through the
// message that Detailed writes.
int CodeOf(Kind kind) {
  switch (kind) {
    case Kind::kNone:
      return ZZD_OK;
    case Kind::kHost:
      return ZZD_ERR_IO;
    case Kind::kNoMemory:
      return ZZD_ERR_NO_MEMORY;
    case Kind::kTooLarge:
      return ZZD_ERR_TOO_LARGE;
    case Kind::kNotPackage:
      return ZZD_ERR_NOT_PACKAGE;
    case Kind::kDamagedContainer:
    case Kind::kDamagedImage:
    case Kind::kDamagedItem:
    case Kind::kDamagedNameIndex:
      return ZZD_ERR_DAMAGED;
    case Kind::kUnknownScramble:
    case Kind::kScrambledMapping:
      return ZZD_ERR_UNSUPPORTED;
    case Kind::kNoSuchEntry:
      return ZZD_ERR_NOT_FOUND;
    case Kind::kOutOfRange:
      return ZZD_ERR_RANGE;
    case Kind::kReopened:
      return ZZD_ERR_ARGUMENT;
  }
  // The switch has no default, so a compiler can warn when a new Kind is left out; a value outside
  // the enumerators ends here.
  return ZZD_ERR_ARGUMENT;
}

// Cuts a long text so that the terminator always fits: with an 8-byte message, 7 characters fit
// whole and 8 are cut to 7.
void CopyMessage(zzd_error* error, const char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t kept = length < sizeof error->message ? length : sizeof error->message - 1;
  std::memcpy(error->message, text, kept);
  error->message[kept] = '\0';
}

// Fills *error (when given) with code and its plain text; answers code.
int Plain(int code, zzd_error* error) {
  if (error != nullptr) {
    *error = zzd_error();
    error->code = code;
    CopyMessage(error, zzd_strerror(code));
  }
  return code;
}

// Fills *error from the reader's reason; with a null error only the code is worked out and no text
// is built.
int Detailed(const zzd::PackageError& reason, zzd_error* error) {
  const int code = CodeOf(reason.kind);
  if (error == nullptr) return code;
  *error = zzd_error();
  error->code = code;
  // host_code keeps its cleared value unless both the package error and the host error inside it
  // are of kind kHost.
  if (reason.kind == Kind::kHost && reason.host.kind == zzd::HostError::Kind::kHost) {
    error->host_code = static_cast<int>(reason.host.code);
  }
  error->offset = reason.offset;
  error->size = reason.size;
  // Building the text may throw, for instance when memory is short; the fixed text then stands in,
  // and the code, offset and size set above remain.
  try {
    CopyMessage(error, zzd::PackageErrorText(reason).c_str());
  } catch (...) {
    CopyMessage(error, zzd_strerror(code));
  }
  return code;
}

// With neither flag set the reader gets kMapOrCopy. Both flags together never get this far,
// because FlagsUsable refuses them first.
zzd::ReadMode ModeOf(unsigned flags) {
  if ((flags & ZZD_OPEN_COPY) != 0) return zzd::ReadMode::kCopy;
  if ((flags & ZZD_OPEN_MAP) != 0) return zzd::ReadMode::kMap;
  return zzd::ReadMode::kMapOrCopy;
}

constexpr unsigned kKnownFlags = ZZD_OPEN_COPY | ZZD_OPEN_MAP;

bool FlagsUsable(unsigned flags) {
  return (flags & ~kKnownFlags) == 0 && flags != (ZZD_OPEN_COPY | ZZD_OPEN_MAP);
}

// Makes a package, has open fill it, and hands it out only when it opened.
template <typename Open>
int OpenWith(zzd_package** package, zzd_error* error, unsigned flags, Open open) {
  if (package == nullptr) return Plain(ZZD_ERR_ARGUMENT, error);
  *package = nullptr;
  // *package is already null here, so this and each later failure leaves the caller with a null
  // package.
  if (!FlagsUsable(flags)) return Plain(ZZD_ERR_ARGUMENT, error);
  // Owned here until it is handed out; zzd_close deletes it from then on.
  std::unique_ptr<zzd_package> opened;
  try {
    opened = std::make_unique<zzd_package>();
    zzd::PackageError reason;
    // Returning here destroys opened, and with it the reader that failed to open.
    if (!open(opened->reader, &reason)) return Detailed(reason, error);
  } catch (...) {
    return Plain(ZZD_ERR_NO_MEMORY, error);
  }
  *package = opened.release();
  // Success also rewrites *error, so a message from an earlier failed call does not linger.
  return Plain(ZZD_OK, error);
}

// Copies pointers, not bytes, so they must refer to storage that outlives entry, a local of the
// calling function. No terminator is added to name; name_length gives its extent.
void Fill(const zzd::PackageEntry& entry, zzd_item* item) {
  item->index = entry.index;
  item->kind = entry.type;
  item->name = entry.name.data();
  item->name_length = entry.name.size();
  item->size = entry.size;
  item->data = entry.data;
}

}  // namespace

extern "C" {

const char* zzd_version(void) { return ZZD_LIBRARY_VERSION; }

// Returns string literals, which stay valid for the whole program and must not be freed.
const char* zzd_strerror(int code) {
  switch (code) {
    case ZZD_OK:
      return "success";
    case ZZD_ERR_ARGUMENT:
      return "invalid argument";
    case ZZD_ERR_IO:
      return "the package file could not be read";
    case ZZD_ERR_NOT_PACKAGE:
      return "not a package";
    case ZZD_ERR_DAMAGED:
      return "damaged package";
    case ZZD_ERR_TOO_LARGE:
      return "package larger than 1 GiB";
    case ZZD_ERR_NO_MEMORY:
      return "not enough memory";
    case ZZD_ERR_UNSUPPORTED:
      return "package scrambled in a way that cannot be read here";
    case ZZD_ERR_NOT_FOUND:
      return "no item of that name";
    case ZZD_ERR_RANGE:
      return "no item at that position";
    default:
      return "unknown error";
  }
}

int zzd_open(const char* path, unsigned flags, zzd_package** package, zzd_error* error) {
  if (path == nullptr) {
    // This return bypasses OpenWith, so the package has to be cleared here as well.
    if (package != nullptr) *package = nullptr;
    return Plain(ZZD_ERR_ARGUMENT, error);
  }
  return OpenWith(package, error, flags, [&](zzd::PackageReader& reader, zzd::PackageError* why) {
    return reader.Open(std::string_view(path), ModeOf(flags), why);
  });
}

int zzd_open_wide(const wchar_t* path, unsigned flags, zzd_package** package, zzd_error* error) {
  if (path == nullptr) {
    if (package != nullptr) *package = nullptr;
    return Plain(ZZD_ERR_ARGUMENT, error);
  }
  return OpenWith(package, error, flags, [&](zzd::PackageReader& reader, zzd::PackageError* why) {
    // The wstring is built inside the lambda so that a failed allocation is caught by OpenWith.
    return reader.Open(std::wstring(path), ModeOf(flags), why);
  });
}

// Null data is refused even when size is 0.
int zzd_open_memory(const void* data, size_t size, unsigned flags, zzd_package** package,
                    zzd_error* error) {
  // Mapping means nothing for bytes in memory.
  if (data == nullptr || (flags & ZZD_OPEN_MAP) != 0) {
    if (package != nullptr) *package = nullptr;
    return Plain(ZZD_ERR_ARGUMENT, error);
  }
  return OpenWith(package, error, flags, [&](zzd::PackageReader& reader, zzd::PackageError* why) {
    return (flags & ZZD_OPEN_COPY) != 0 ? reader.OpenCopy(data, size, why)
                                        : reader.OpenMemory(data, size, why);
  });
}

int zzd_open_fd(int descriptor, unsigned flags, zzd_package** package, zzd_error* error) {
  return OpenWith(package, error, flags, [&](zzd::PackageReader& reader, zzd::PackageError* why) {
    return reader.OpenDescriptor(descriptor, ModeOf(flags), why);
  });
}

int zzd_open_handle(intptr_t handle, unsigned flags, zzd_package** package, zzd_error* error) {
  return OpenWith(package, error, flags, [&](zzd::PackageReader& reader, zzd::PackageError* why) {
    return reader.OpenHostHandle(handle, ModeOf(flags), why);
  });
}

// A null package is ignored, as delete does nothing for null.
void zzd_close(zzd_package* package) { delete package; }

uint32_t zzd_count(const zzd_package* package) {
  if (package == nullptr) return 0;
  return static_cast<uint32_t>(package->reader.Count());
}

// On failure *item is left untouched and only the code tells why.
int zzd_item_at(const zzd_package* package, uint32_t index, zzd_item* item) {
  if (package == nullptr || item == nullptr) return ZZD_ERR_ARGUMENT;
  zzd::PackageEntry entry;
  zzd::PackageError reason;
  if (!package->reader.EntryAt(index, &entry, &reason)) return CodeOf(reason.kind);
  Fill(entry, item);
  return ZZD_OK;
}

// The length bounds the name, so it needs no terminator: "abcd" with length 3 looks up "abc". A
// null name with length 0 looks up the empty name.
int zzd_find_n(const zzd_package* package, const char* name, size_t name_length, zzd_item* item) {
  if (package == nullptr || item == nullptr || (name == nullptr && name_length != 0)) {
    return ZZD_ERR_ARGUMENT;
  }
  zzd::PackageEntry entry;
  zzd::PackageError reason;
  const std::string_view key =
      name_length == 0 ? std::string_view() : std::string_view(name, name_length);
  if (!package->reader.FindEntry(key, &entry, &reason)) return CodeOf(reason.kind);
  Fill(entry, item);
  return ZZD_OK;
}

// The null check must come before strlen, so a null name is an error here, unlike in zzd_find_n
// with length 0.
int zzd_find(const zzd_package* package, const char* name, zzd_item* item) {
  if (name == nullptr) return ZZD_ERR_ARGUMENT;
  return zzd_find_n(package, name, std::strlen(name), item);
}

// Answers a result code, not a truth value: compare it with ZZD_OK.
int zzd_intact(const zzd_package* package) {
  if (package == nullptr) return ZZD_ERR_ARGUMENT;
  return package->reader.Intact() ? ZZD_OK : ZZD_ERR_IO;
}

}  // extern "C"
