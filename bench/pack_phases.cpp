// Shows where the time of packing a tree goes: the walk with the reading of every
// file, the build of the image (content layout, then records), and the write of
// the package; with the overlap search on and off.
//
//   zzd_pack_phases [--repeat N] DIRECTORY...
//
// Reads through the same host layer as the tool, one file after another, and
// builds with the same builder, freeing each file's bytes once laid out as the
// tool does. Prints the median of N runs (5 by default) of each phase, in
// milliseconds and as a share of the whole; the package goes to a temporary file
// that is removed. Figures only.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "index_image/image_builder.h"
#include "package/package_writer.h"
#include "platform/directory.h"
#include "platform/host_file.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point stop) {
  return std::chrono::duration<double>(stop - start).count();
}

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Adds every file and directory below directory under its relative name.
bool AddTree(zzd::ImageBuilder* builder, const std::wstring& directory, const std::string& prefix,
             Totals* totals) {
  std::vector<std::wstring> files;
  std::vector<std::wstring> subdirectories;
  zzd::ListDirectory(directory, files, subdirectories);
  for (const std::wstring& name : files) {
    const std::string entry = prefix + zzd::WideToUtf8(name);
    const zzd::FileHandle file = zzd::FileOpenRead(directory + L"/" + name);
    std::uint64_t size = 0;
    if (file == zzd::kInvalidFile || !zzd::FileSize(file, &size) || size > 0xFFFFFFFFu) {
      if (file != zzd::kInvalidFile) zzd::FileClose(file);
      std::fprintf(stderr, "cannot read %s\n", entry.c_str());
      return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
    const bool read =
        bytes != nullptr && zzd::FileReadFully(file, bytes, static_cast<std::uint32_t>(size));
    zzd::FileClose(file);
    if (!read) {
      std::free(bytes);
      std::fprintf(stderr, "cannot read %s\n", entry.c_str());
      return false;
    }
    if (size == 0) {
      std::free(bytes);
      bytes = nullptr;
    }
    zzd::builder_adopt_file(builder, reinterpret_cast<const std::uint8_t*>(entry.data()),
                            static_cast<std::uint32_t>(entry.size()), bytes,
                            static_cast<std::uint32_t>(size));
    ++totals->files;
    totals->bytes += size;
  }
  for (const std::wstring& name : subdirectories) {
    const std::string entry = prefix + zzd::WideToUtf8(name);
    zzd::builder_add_directory(builder, reinterpret_cast<const std::uint8_t*>(entry.data()),
                               static_cast<std::uint32_t>(entry.size()));
    if (!AddTree(builder, directory + L"/" + name, entry + "/", totals)) return false;
  }
  return true;
}

struct Phases {
  double read = 0;
  double build = 0;
  double write = 0;
};

bool PackOnce(const std::wstring& root, int overlap, const std::wstring& output, Phases* phases,
              Totals* totals) {
  zzd::ImageBuilder* builder = nullptr;
  zzd::builder_create(&builder);
  *totals = Totals{};
  const auto start = Clock::now();
  bool ok = AddTree(builder, root, "", totals);
  const auto read = Clock::now();
  zzd::builder_set_overlap(builder, overlap);
  zzd::builder_set_release(builder, 1);
  ok = ok && zzd::builder_build(builder) == zzd::Ok;
  const auto built = Clock::now();
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  zzd::builder_image(builder, &image, &size);
  ok = ok && zzd::WriteBufferToFile(output, image, size);
  const auto written = Clock::now();
  zzd::builder_destroy(builder);
  *phases = Phases{Seconds(start, read), Seconds(read, built), Seconds(built, written)};
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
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
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() /
      ("zzd_pack_phases_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (const std::string& root : roots) {
    const std::wstring wide_root = zzd::Utf8ToWide(std::filesystem::absolute(root).string());
    for (int overlap : {1, 0}) {
      std::vector<double> read, build, write, total;
      Totals totals;
      for (int i = 0; i < repeat; ++i) {
        Phases phases;
        if (!PackOnce(wide_root, overlap, zzd::Utf8ToWide(output.string()), &phases, &totals)) {
          std::fprintf(stderr, "packing %s failed\n", root.c_str());
          std::filesystem::remove(output);
          return 1;
        }
        read.push_back(phases.read);
        build.push_back(phases.build);
        write.push_back(phases.write);
        total.push_back(phases.read + phases.build + phases.write);
      }
      const double whole = Median(total);
      std::printf("%s: %llu files, %llu bytes, overlap %s, median of %d\n", root.c_str(),
                  static_cast<unsigned long long>(totals.files),
                  static_cast<unsigned long long>(totals.bytes), overlap ? "on" : "off", repeat);
      const struct {
        const char* name;
        double seconds;
      } rows[] = {{"walk and read", Median(read)},
                  {"build (layout, records)", Median(build)},
                  {"write", Median(write)},
                  {"whole", whole}};
      for (const auto& row : rows) {
        std::printf("  %-24s %9.1f ms %5.1f%%\n", row.name, row.seconds * 1e3,
                    whole > 0 ? 100 * row.seconds / whole : 0.0);
      }
      std::fflush(stdout);
    }
  }
  std::filesystem::remove(output);
  return 0;
}
