// The content layout one file at a time, into an area that grows as it fills.
//
// A ContentLayout is given the files in name order, each once, and answers where
// each goes in the content area, by the same rule as builder_build: with the
// overlap search on, the lowest earlier occurrence of its bytes, else the end of
// the area, where it is then appended. Unlike the builder it needs neither every
// file's bytes at once nor the total of their sizes in advance: a caller can lay a
// tree out while it is still being read, and let each file's bytes go once placed.
//
// With the overlap search off the layout keeps no bytes at all: every file is
// appended. With it on, the layout keeps the appended bytes in an area of its own,
// which starts at the expected size and grows when files turn out larger. A
// few threads of the layout's own have the host commit the memory a little ahead of the
// area's end (and of the index), so that the thread placing files spends little
// time in page faults, which on some hosts cost more than the placing itself.
//
// Ownership: the layout owns its area and index. Bytes passed in are only read
// during the call.
#ifndef ZZD_INDEX_IMAGE_CONTENT_LAYOUT_H_
#define ZZD_INDEX_IMAGE_CONTENT_LAYOUT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/heap_array.h"
#include "base/memory_hints.h"
#include "base/threads.h"
#include "index_image/image_format.h"
#include "index_image/overlap_search.h"

namespace zzd {

// The layout rule, which ContentLayout and builder_build both follow: a file of 0
// bytes gets no position (kNoContent); with the overlap search (search not null)
// a file goes to the lowest earlier occurrence of its bytes, the search appending
// it at its end when there is none; without it, to end, after the bytes so far.
// REQUIRES: with a search, room in its area for size bytes past its end.
// content_hash, when given, is OverlapSearch::ContentHash of the bytes.
// early, when given, is what OverlapSearch::SearchEarly found for the bytes.
inline std::uint32_t PositionOfNextFile(OverlapSearch* search, const std::uint8_t* bytes,
                                        std::uint32_t size, std::uint32_t end,
                                        const std::uint64_t* content_hash = nullptr,
                                        const OverlapSearch::EarlySearch* early = nullptr) {
  if (size == 0) return kNoContent;
  if (search == nullptr) return end;
  if (content_hash == nullptr) return search->AddFile(bytes, size);
  return search->AddFile(bytes, size, *content_hash, early);
}

class ContentLayout {
 public:
  // hints reach the area, the index and the committing threads; none by default.
  explicit ContentLayout(bool overlap, MemoryHints hints = {});
  ~ContentLayout();
  ContentLayout(const ContentLayout&) = delete;
  ContentLayout& operator=(const ContentLayout&) = delete;

  // Prepares the layout for files of about expected bytes in all, and about
  // expected_files of them (0: not known); more is allowed. False when the area or
  // index cannot be allocated. Call once.
  bool Start(std::uint64_t expected, std::size_t expected_files = 0);

  // Declares a file that is going to be placed, as OverlapSearch::Expect: optional,
  // changes no result. REQUIRES: Start succeeded, no AddFile yet.
  void Expect(const std::uint8_t* bytes, std::uint32_t size);

  // Adds the next file. *position receives its offset in the content area and
  // *appended whether its bytes were appended there (then they are the area's
  // bytes from *position on). A file of 0 bytes gets no position: kNoContent, not
  // appended. False when the area would pass 32 bits or memory runs out; the
  // layout then refuses every later file too. content_hash, when given, is
  // OverlapSearch::ContentHash of the bytes, worked out already. REQUIRES: Start
  // succeeded.
  bool AddFile(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* position,
               bool* appended, const std::uint64_t* content_hash = nullptr,
               const OverlapSearch::EarlySearch* early = nullptr);

  // OverlapSearch::SearchEarly of a file's bytes, on any thread while the placing
  // thread goes on: what AddFile, given the result (and the content hash), then
  // need not search again. Leaves out->searched false without the search, once
  // released, or while the area moves.
  void SearchEarly(const std::uint8_t* bytes, std::uint32_t size,
                   OverlapSearch::EarlySearch* out) const;

  // Room for size bytes at the end of the content area, into which the caller may
  // put the next file's bytes before AddFileInRoom, so that they need no copy of
  // their own; null when the area cannot hold them (then the layout refuses every
  // later file too). The room stays valid until the next call that places a file
  // or asks for room. REQUIRES: keeps_bytes().
  std::uint8_t* RoomAtEnd(std::uint32_t size);

  // Adds the file of size bytes that the caller put into the room RoomAtEnd gave,
  // as AddFile.
  bool AddFileInRoom(std::uint32_t size, std::uint32_t* position, bool* appended);

  // Frees the area and the index, having the host take their pages back on
  // several threads first: one thread's free of hundreds of megabytes, at the
  // latest when the process ends, takes longer than the placing of many files.
  // end() stays; area() and every call that places a file may not be used after.
  void Release();

  // Whether placing a file of size bytes may move the area to a larger block, so
  // that what area() gave stops being valid.
  bool MayMove(std::uint32_t size) const {
    return overlap_ && std::uint64_t{end_} + size > capacity_;
  }

  // Whether the layout keeps the laid-out bytes: with the overlap search on.
  bool keeps_bytes() const { return overlap_; }

  // The content area, whose bytes below end() are laid out, when keeps_bytes();
  // valid until the area moves (MayMove).
  const std::uint8_t* area() const { return area_.data(); }

  // Bytes in the content area so far.
  std::uint32_t end() const { return end_; }

 private:
  bool Reserve(std::uint64_t needed);
  // Has the committing threads commit the memory up to a little past the area's end
  // plus room bytes.
  void CommitAhead(std::uint32_t room = 0);
  void Commit();
  void StopCommitters();

  bool overlap_;
  bool failed_ = false;
  std::uint32_t end_ = 0;
  MemoryHints hints_;
  HeapArray<std::uint8_t> area_;  // only with the overlap search on; capacity_ bytes
  std::uint32_t capacity_ = 0;
  std::unique_ptr<OverlapSearch> search_;

  // The committing threads. Each claims the next step below the goal and holds
  // area_mutex_ shared while it commits it; the placing thread holds it exclusively
  // while the area or index moves. The goal is only ever raised; an idle thread
  // waits on wakes_, which every new goal changes.
  // Also held shared by SearchEarly; moving_ is set before the placing thread
  // waits for it, so that early searches give way at once.
  mutable std::shared_mutex area_mutex_;
  std::atomic<bool> moving_{false};
  std::atomic<std::uint32_t> commit_goal_{0};  // area bytes to have committed
  std::atomic<std::uint32_t> claimed_{0};      // area bytes a committer has taken on
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> wakes_{0};  // changes with every new goal, and at the stop
  std::uint32_t asked_ = 0;              // the placing thread's last goal
  std::uint64_t expected_ = 0;           // the bytes of all files, as Start was told
  std::uint64_t placed_ = 0;             // the bytes of the files placed so far
  ThreadGroup committers_;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_CONTENT_LAYOUT_H_
