// Shows where the time of packing a tree goes, with the overlap search on and off.
//
//   zzd_pack_phases [--repeat N] DIRECTORY...
//
// Pack lists the tree, then reads the files on worker threads while one thread
// lays them out and another writes the package, so its time is about the listing
// plus the slowest of reading, laying out and writing. This bench times each of
// these alone and then the whole pipeline as the tool runs it:
//   list      the walk with every file's size, and the sort into name order;
//   read      the read-ahead reading every file in name order, bytes dropped;
//   layout    placing every file, held in memory beforehand (one thread);
//   write     writing a package of the same bytes with the overlap search off,
//             from memory (the writer thread, fed without any layout);
//   pipeline  reading, laying out and writing together, as pack does.
// Prints the median of N runs (3 by default) of each, in milliseconds; packages go
// to a temporary file that is removed. Figures only.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "index_image/content_layout.h"
#include "index_image/image_builder.h"
#include "index_image/short_needles.h"
#include "package/package_stream.h"
#include "package/package_writer.h"
#include "platform/directory.h"
#include "platform/host_file.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/read_ahead.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point stop) {
  return std::chrono::duration<double>(stop - start).count();
}

struct Entry {
  std::string name;
  std::wstring path;  // empty for a directory
  std::uint64_t size = 0;
};

// Lists every file and directory below directory under its relative name.
void ListTree(const std::wstring& directory, const std::string& prefix,
              std::vector<Entry>* entries) {
  std::vector<std::wstring> files;
  std::vector<std::wstring> subdirectories;
  zzd::ListDirectory(directory, files, subdirectories);
  for (const std::wstring& name : files) {
    Entry entry{prefix + zzd::WideToUtf8(name), directory + L"/" + name, 0};
    if (!zzd::PathFileSize(entry.path, &entry.size)) entry.size = 0;
    entries->push_back(std::move(entry));
  }
  for (const std::wstring& name : subdirectories) {
    const std::string entry = prefix + zzd::WideToUtf8(name);
    entries->push_back(Entry{entry, std::wstring(), 0});
    ListTree(directory + L"/" + name, entry + "/", entries);
  }
}

std::vector<Entry> ListInNameOrder(const std::wstring& root) {
  std::vector<Entry> entries;
  ListTree(root, "", &entries);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return zzd::NameOrder()(a.name, b.name); });
  return entries;
}

bool IsShort(const Entry& entry) {
  return !entry.path.empty() && entry.size >= zzd::ShortNeedles::kMinSize &&
         entry.size <= zzd::ShortNeedles::kMaxSize;
}

// Submits the files as pack does: the short ones first, then the rest in name order.
void SubmitAll(const std::vector<Entry>& entries, zzd::ReadAhead* reader) {
  for (const Entry& entry : entries) {
    if (IsShort(entry)) reader->Submit(entry.path, entry.size);
  }
  for (const Entry& entry : entries) {
    if (!entry.path.empty() && !IsShort(entry)) reader->Submit(entry.path, entry.size);
  }
  reader->Flush();
}

bool ReadOnly(const std::vector<Entry>& entries) {
  zzd::ReadAhead reader(zzd::ReadAhead::DefaultThreads());
  SubmitAll(entries, &reader);
  bool ok = true;
  for (const Entry& entry : entries) {
    zzd::FileBytes bytes;
    if (!entry.path.empty()) ok = reader.Take(&bytes) && ok;
  }
  return ok;
}

std::vector<zzd::FileBytes> ReadAll(const std::vector<Entry>& entries) {
  std::vector<zzd::FileBytes> contents(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].path.empty()) zzd::ReadFileBytes(entries[i].path, &contents[i]);
  }
  return contents;
}

std::uint64_t TotalSize(const std::vector<Entry>& entries) {
  std::uint64_t total = 0;
  for (const Entry& entry : entries) total += entry.size;
  return total;
}

bool LayoutOnly(const std::vector<Entry>& entries, const std::vector<zzd::FileBytes>& contents,
                bool overlap, std::uint32_t* content_size) {
  zzd::ContentLayout layout(overlap, zzd::HostMemoryHints());
  if (!layout.Start(TotalSize(entries))) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (IsShort(entries[i])) layout.Expect(contents[i].data(), contents[i].size());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].path.empty()) continue;
    std::uint32_t position = 0;
    bool appended = false;
    if (!layout.AddFile(contents[i].data(), contents[i].size(), &position, &appended)) return false;
  }
  *content_size = layout.end();
  return true;
}

bool WriteOnly(const std::vector<Entry>& entries, std::vector<zzd::FileBytes> copies,
               const std::wstring& output) {
  zzd::PackageStream stream(false);
  if (!stream.Open(output, TotalSize(entries))) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool added = entries[i].path.empty()
                           ? stream.AddDirectory(entries[i].name)
                           : stream.AddFile(entries[i].name, std::move(copies[i]));
    if (!added) return false;
  }
  return stream.Finish();
}

bool Pipeline(const std::vector<Entry>& entries, bool overlap, const std::wstring& output) {
  zzd::ReadAhead reader(zzd::ReadAhead::DefaultThreads());
  SubmitAll(entries, &reader);
  zzd::PackageStream stream(overlap);
  if (!stream.Open(output, TotalSize(entries))) return false;
  std::vector<std::pair<std::size_t, zzd::FileBytes>> held;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!IsShort(entries[i])) continue;
    zzd::FileBytes bytes;
    if (!reader.Take(&bytes)) return false;
    stream.Expect(bytes);
    held.emplace_back(i, std::move(bytes));
  }
  std::size_t next_held = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].path.empty()) {
      if (!stream.AddDirectory(entries[i].name)) return false;
      continue;
    }
    zzd::FileBytes bytes;
    if (next_held < held.size() && held[next_held].first == i) {
      bytes = std::move(held[next_held++].second);
    } else if (!reader.Take(&bytes)) {
      return false;
    }
    if (!stream.AddFile(entries[i].name, std::move(bytes))) return false;
  }
  return stream.Finish();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "usage: %s [--repeat N] DIRECTORY...\n", argv[0]);
      return 2;
    } else {
      roots.push_back(argument);
    }
  }
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("zzd_pack_phases_" + std::to_string(Clock::now().time_since_epoch().count()));
  const std::wstring output = zzd::Utf8ToWide(base.string());
  for (const std::string& root : roots) {
    const std::wstring wide_root = zzd::Utf8ToWide(std::filesystem::absolute(root).string());
    std::vector<double> list;
    std::vector<Entry> entries;
    for (int i = 0; i < repeat; ++i) {
      const auto start = Clock::now();
      entries = ListInNameOrder(wide_root);
      list.push_back(Seconds(start, Clock::now()));
    }
    std::uint64_t files = 0;
    for (const Entry& entry : entries) files += entry.path.empty() ? 0 : 1;
    const std::vector<zzd::FileBytes> contents = ReadAll(entries);
    std::printf("%s: %llu files, %llu bytes, %u threads reading, median of %d (ms)\n", root.c_str(),
                static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(TotalSize(entries)),
                zzd::ReadAhead::DefaultThreads(), repeat);
    std::printf("  %-10s %9.1f\n", "list", Median(list) * 1e3);

    std::vector<double> read, write;
    for (int i = 0; i < repeat; ++i) {
      auto start = Clock::now();
      if (!ReadOnly(entries))
        std::fprintf(stderr, "a file of %s could not be read\n", root.c_str());
      read.push_back(Seconds(start, Clock::now()));
      // A fresh copy of every file for the stream to take, read before the clock runs.
      std::vector<zzd::FileBytes> copies = ReadAll(entries);
      start = Clock::now();
      if (!WriteOnly(entries, std::move(copies), output)) {
        std::fprintf(stderr, "writing %s failed\n", root.c_str());
      }
      write.push_back(Seconds(start, Clock::now()));
    }
    std::printf("  %-10s %9.1f\n  %-10s %9.1f\n", "read", Median(read) * 1e3, "write",
                Median(write) * 1e3);

    for (const bool overlap : {true, false}) {
      std::vector<double> layout, pipeline;
      std::uint32_t content_size = 0;
      for (int i = 0; i < repeat; ++i) {
        auto start = Clock::now();
        if (!LayoutOnly(entries, contents, overlap, &content_size)) {
          std::fprintf(stderr, "laying %s out failed\n", root.c_str());
        }
        layout.push_back(Seconds(start, Clock::now()));
        start = Clock::now();
        if (!Pipeline(entries, overlap, output)) {
          std::fprintf(stderr, "packing %s failed\n", root.c_str());
        }
        pipeline.push_back(Seconds(start, Clock::now()));
      }
      std::printf(
          "  overlap %-3s: layout %9.1f, pipeline %9.1f (list not included), content %u "
          "bytes\n",
          overlap ? "on" : "off", Median(layout) * 1e3, Median(pipeline) * 1e3, content_size);
    }
    std::fflush(stdout);
  }
  std::filesystem::remove(base);
  return 0;
}
