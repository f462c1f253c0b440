// PackageStream writes a bare package while its content is still being laid out.
//
// The caller hands the stream the package's entries in name order, each file with
// its bytes as soon as they are read. The stream places each file at once
// (ContentLayout, the same rule as PackageWriter::Save) and passes the bytes it
// appended to a writer thread, which writes them into the new package file while
// later files are read and placed; Finish adds the names and records and, last,
// the image header. So reading, laying out and writing overlap, and no file's
// bytes are held longer than until they are written. Of each entry the stream
// keeps one compact record in an arena, its name as the part that differs from
// the name before; Finish writes the names and records a piece at a time through
// the writer's buffer.
//
// The package is written beside its path and put in place only by a successful
// Finish (ReplacingFile): a stream that fails, or is destroyed unfinished, leaves a
// file at the path as it was. A package larger than kMaxPackageFileSize fails
// Finish; writing stops as soon as the content alone passes that size. A path
// that is written in place (a device or FIFO, which may not seek) gets its bytes
// in file order at Finish instead, once the size is known.
//
// Ownership: the stream owns the layout, the writer thread and every FileBytes
// handed to it.
#ifndef ZZD_PACKAGE_PACKAGE_STREAM_H_
#define ZZD_PACKAGE_PACKAGE_STREAM_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/threads.h"
#include "index_image/content_layout.h"
#include "index_image/name_order.h"  // the order Add expects, for callers too
#include "package/byte_arena.h"
#include "package/file_bytes.h"
#include "platform/host_error.h"
#include "platform/replacing_file.h"

namespace zzd {

// Why a package could not be saved.
struct SaveError {
  enum class Kind : std::uint8_t {
    kNone,
    kHost,      // the file could not be made, written or put in place: see host
    kNoMemory,  // the layout could not get the memory it needs
    kTooLarge,  // the package would be size bytes, over kMaxPackageFileSize
  };
  Kind kind = Kind::kNone;
  HostError host;          // kHost
  std::uint64_t size = 0;  // kTooLarge
};

class PackageStream {
 public:
  explicit PackageStream(bool overlap);
  ~PackageStream();
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Starts the new package for path, for about expected_files files of about
  // expected_bytes in all (hints; 0 files: not known). False when it cannot be
  // started; every later call then does nothing and Finish fails.
  bool Open(const std::wstring& path, std::uint64_t expected_bytes, std::size_t expected_files = 0);

  // Creates the file that Open then writes (a temporary file beside path, or path
  // itself where it is written in place) ahead of Open, so that an output that can
  // never be written is known before any work is done. False when it cannot be made.
  bool OpenOutput(const std::wstring& path);

  // As OpenOutput, for a package written in order to the process's standard
  // output, which is not closed; Open's path is then not looked at.
  bool OpenStandardOutputFile();

  // The file being written, once OpenOutput or Open made it.
  const ReplacingFile& output() const { return out_; }

  // Declares a file to be added later, so that short files are placed without a
  // scan (ContentLayout::Expect). REQUIRES: no AddFile yet.
  void Expect(const FileBytes& bytes);

  // Whether declaring a file of size bytes with Expect saves a scan: only short
  // files are placed from what was declared.
  static bool IsWorthExpecting(std::uint64_t size);

  // Adds the next entry. False (nothing added) when the name does not follow the
  // previous one in name order. A failure to lay out or write is not reported here
  // but by Finish.
  bool AddFile(std::string_view name, FileBytes bytes);
  bool AddDirectory(std::string_view name);

  // Whether the stream keeps the content laid out so far (the overlap search on),
  // so that AddFileFrom reads a file straight into it.
  bool keeps_content() const { return layout_.keeps_bytes(); }

  // Searches the content laid out so far for a file's bytes ahead of its AddFile,
  // on any thread while the stream goes on (ContentLayout::SearchEarly), noting
  // the result in bytes, so that AddFile has less to search. REQUIRES: the
  // content hash noted (FileBytes::NoteContentHash), as AddFile uses the result
  // only with it.
  void SearchEarly(FileBytes* bytes) const {
    layout_.SearchEarly(bytes->data(), bytes->size(), bytes->mutable_early_search());
  }

  // Reads the file at path (ReadFileInto) and adds it as the next entry, as
  // AddFile. With the overlap search on, the bytes are read straight into the end
  // of the content area and are never held a second time, which for a large file
  // halves the memory it takes; the writer then writes them from the area. *read
  // tells whether the file could be read (*error, when given, why not) and *size
  // how many bytes it held. False when it could not be read or the name does not
  // follow the previous one (nothing added then).
  bool AddFileFrom(std::string_view name, const std::wstring& path, bool* read, std::uint32_t* size,
                   FileReadError* error = nullptr);

  // Writes the rest of the package and puts it in place. True when the whole
  // package was written. Call at most once.
  bool Finish();

  // Why Open or Finish failed.
  const SaveError& error() const { return error_; }

 private:
  bool Start(std::uint64_t expected_bytes, std::size_t expected_files);
  bool FailHost(HostError host);
  bool FailTooLarge(std::uint64_t size);
  // Each entry is one record in entries_, in name order: varints of how many
  // leading bytes its name shares with the name before it (times two, plus one
  // for a directory) and of how many follow, those bytes, and for a file varints
  // of its size and of its content offset's distance from the end of the file
  // before. Names in name order share long beginnings, and a file appended to
  // the content starts where the one before ended.
  struct NotedEntry {
    std::size_t shared;     // leading bytes of the name before
    std::string_view rest;  // the rest of the name, in entries_
    bool is_directory;
    std::uint32_t size;
    std::uint32_t content_offset;
  };

  bool Follows(std::string_view name) const;
  // Notes the next entry. REQUIRES: Follows(name).
  void Note(std::string_view name, bool is_directory, std::uint32_t size,
            std::uint32_t content_offset);
  // Calls visit(const NotedEntry&) for each entry in order while it returns true;
  // false when one did not.
  template <typename Visit>
  bool ForEachEntry(Visit&& visit) const;
  // Appended bytes on their way to the writer: a file's own block, or a stretch
  // of the content area (which the writer reads only while the area cannot move).
  struct Piece {
    FileBytes bytes;
    std::uint32_t area_offset = 0;
    std::uint32_t area_size = 0;
    bool in_area = false;
  };
  const std::uint8_t* DataOf(const Piece& piece) const {
    return piece.in_area ? layout_.area() + piece.area_offset : piece.bytes.data();
  }
  static std::uint32_t SizeOf(const Piece& piece) {
    return piece.in_area ? piece.area_size : piece.bytes.size();
  }
  void Queue(Piece piece);
  // Waits until the writer has written every queued piece, so that the content
  // area may move.
  void DrainWriter();
  // The writer thread's whole work: writes the queued pieces in order until
  // StopWriter, or until a write fails.
  void RunWriter();
  bool WriteInOrder(const std::uint8_t* bytes, std::uint32_t size);
  bool FlushStaged();
  // Writes the bytes at the file's end, and now and then asks the host to start
  // writing what came so far out to disk.
  bool WriteOut(const std::uint8_t* bytes, std::uint32_t size);
  void StopWriter();
  bool WriteTail();

  ContentLayout layout_;
  ReplacingFile out_;
  bool ok_ = false;    // opened, and nothing has failed yet
  ByteArena entries_;  // see NotedEntry
  std::uint64_t entry_count_ = 0;
  std::uint32_t next_offset_ = 0;  // where the last file's content ended
  std::uint64_t names_size_ = 0;   // the names' bytes in all
  std::string last_name_;          // the last entry's
  SaveError error_;                // the first failure
  // Once the content has passed the limit: the content bytes the package would
  // have, the files after that counted whole.
  std::uint64_t content_over_ = 0;

  // The appended bytes not yet written, in content order, shared with the writer.
  std::mutex mutex_;
  std::condition_variable work_;  // bytes were queued, or closing
  std::condition_variable room_;  // queued bytes were written
  std::deque<Piece> queue_;
  std::uint64_t queued_bytes_ = 0;
  bool closing_ = false;
  bool draining_ = false;     // the placing thread waits for the queue to empty
  bool writer_idle_ = false;  // the writer waits for work
  bool write_failed_ = false;
  HostError write_error_;  // why the writer failed
  ThreadGroup writer_;     // the writer thread; none for a path written in place

  // The writer's own: small pieces are gathered before a write call. Finish,
  // once the writer is done, gathers the tail's pieces in it too.
  std::vector<std::uint8_t> staged_;
  std::uint64_t written_end_ = 0;      // where the writer's next bytes go in the file
  std::uint64_t write_back_from_ = 0;  // the first of them not yet asked to be written out
};

}  // namespace zzd

#endif  // ZZD_PACKAGE_PACKAGE_STREAM_H_
