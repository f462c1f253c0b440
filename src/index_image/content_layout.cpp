#include "index_image/content_layout.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "index_image/image_format.h"

namespace zzd {
namespace {

constexpr std::uint64_t kMaxArea = std::numeric_limits<std::uint32_t>::max();
// The smallest area, so that a tree of small files does not grow it step by step.
constexpr std::uint64_t kMinArea = std::uint64_t{1} << 20;
// How far past the area's end memory is committed ahead, in steps of kCommitStep.
// Little enough that the memory committed and never used stays small.
constexpr std::uint32_t kCommitAhead = 16u << 20;
constexpr std::uint32_t kCommitStep = 512u << 10;
// An area smaller than this is left to commit as it is written.
constexpr std::uint64_t kCommitFrom = std::uint64_t{8} << 20;
// Committing is mostly the host clearing pages, which on some hosts is slow enough
// that one thread falls behind the placing; a second one helps where there are
// cores enough for it besides the readers, the placing and the writing.
constexpr unsigned kCommitters = 2;
constexpr unsigned kCoresForSecondCommitter = 4;
// Release gives pages back in pieces of this size, on at most this many threads.
constexpr std::size_t kReleasePiece = std::size_t{16} << 20;
constexpr std::size_t kMostReleasingThreads = 8;

}  // namespace

ContentLayout::ContentLayout(bool overlap, MemoryHints hints) : overlap_(overlap), hints_(hints) {}

ContentLayout::~ContentLayout() {
  StopCommitters();
  moving_.store(true, std::memory_order_release);
  std::lock_guard<std::shared_mutex> lock(area_mutex_);
  search_.reset();
}

void ContentLayout::SearchEarly(const std::uint8_t* bytes, std::uint32_t size,
                                OverlapSearch::EarlySearch* out) const {
  out->searched = false;
  if (moving_.load(std::memory_order_acquire)) return;
  std::shared_lock<std::shared_mutex> lock(area_mutex_, std::try_to_lock);
  if (!lock.owns_lock() || moving_.load(std::memory_order_acquire) || search_ == nullptr) return;
  search_->SearchEarly(bytes, size, out);
}

void ContentLayout::StopCommitters() {
  if (committers_.empty()) return;
  stop_.store(true);
  wakes_.fetch_add(1);
  wakes_.notify_all();
  committers_.Join();
}

void ContentLayout::Release() {
  StopCommitters();
  failed_ = true;
  // No early search may read the area or the index from here on.
  moving_.store(true, std::memory_order_release);
  { std::lock_guard<std::shared_mutex> lock(area_mutex_); }
  if (search_ == nullptr) return;
  search_->StopHelper();
  std::vector<ReleasableBlock> blocks = search_->LargeBlocks();
  blocks.push_back({area_.data(), area_.size_bytes()});
  // Pieces of the blocks, dealt out to the threads in turn.
  std::vector<ReleasableBlock> pieces;
  for (const ReleasableBlock& block : blocks) {
    for (std::size_t at = 0; at < block.size; at += kReleasePiece) {
      pieces.push_back({block.data + at, std::min(kReleasePiece, block.size - at)});
    }
  }
  const std::size_t shares =
      std::min<std::size_t>({pieces.size(), CoreCount(), kMostReleasingThreads});
  if (shares > 1) {
    RunShares(shares, [&](std::size_t share) {
      for (std::size_t i = share; i < pieces.size(); i += shares) {
        hints_.ReleaseBlock(pieces[i].data, pieces[i].size);
      }
    });
  }
  search_.reset();
  area_.Reset();
}

bool ContentLayout::Start(std::uint64_t expected, std::size_t expected_files) {
  if (!overlap_) return true;
  search_ = std::make_unique<OverlapSearch>();
  expected_ = expected;
  const std::uint64_t capacity = expected < kMinArea ? kMinArea : std::min(expected, kMaxArea);
  if (!area_.Allocate(static_cast<std::size_t>(capacity))) return false;
  capacity_ = static_cast<std::uint32_t>(capacity);
  if (!search_->Init(area_.data(), capacity_, hints_)) return false;
  search_->ExpectFiles(expected_files);
  if (capacity >= kCommitFrom) {
    // Without the threads the host commits the memory as it is first written.
    const unsigned committers = CoreCount() >= kCoresForSecondCommitter ? kCommitters : 1;
    for (unsigned t = 0; t < committers; ++t) {
      if (!committers_.Start([this] { Commit(); })) break;
    }
  }
  // Committing starts with the first file placed, not here: the caller starts
  // its own threads meanwhile, and a thread's start waits for the address space,
  // which every commit holds for a moment.
  return true;
}

void ContentLayout::CommitAhead(std::uint32_t room) {
  const std::uint64_t from = std::uint64_t{end_} + room;
  if (committers_.empty() || from + kCommitAhead / 2 <= asked_) return;
  // No further than the files still to come can take the area, by the sizes
  // expected: memory committed past the last append is only cleared for nothing.
  // (Files that grew since the walk are written into memory the host commits then.)
  const std::uint64_t to_come = expected_ > placed_ ? expected_ - placed_ : 0;
  const std::uint64_t reach = std::uint64_t{end_} + std::max<std::uint64_t>(room, to_come);
  const auto goal = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({from + kCommitAhead, reach, std::uint64_t{capacity_}}));
  // Near the end of the area the goal stops growing: nothing new to ask for, and
  // waking the threads for it at every file placed would cost more than the file.
  if (goal <= asked_) return;
  asked_ = goal;
  commit_goal_.store(asked_, std::memory_order_release);
  // Wakes the committing threads that wait for a new goal; where none waits, no
  // call to the host is made. (A condition variable's broadcast waits until the
  // threads woken by the one before have run, which on a virtual machine cost
  // the placing thread a share of a millisecond each time.)
  wakes_.fetch_add(1);
  wakes_.notify_all();
}

// A committing thread: commits steps of the area and the tile links up to the goal.
void ContentLayout::Commit() {
  while (!stop_.load()) {
    // Read before the goal: a goal raised after this read also changes wakes_.
    const std::uint32_t seen = wakes_.load();
    const std::uint32_t goal = commit_goal_.load(std::memory_order_acquire);
    std::uint32_t from = claimed_.load();
    if (from >= goal) {
      wakes_.wait(seen);
      continue;
    }
    const std::uint32_t to = goal - from > kCommitStep ? from + kCommitStep : goal;
    if (!claimed_.compare_exchange_weak(from, to)) continue;
    std::shared_lock<std::shared_mutex> lock(area_mutex_);
    hints_.CommitBlock(area_.data() + from, to - from);
    search_->CommitIndex(from, to);
  }
}

void ContentLayout::Expect(const std::uint8_t* bytes, std::uint32_t size) {
  if (search_ != nullptr) search_->Expect(bytes, size);
}

// Makes the area hold at least needed bytes: at least twice as many as before, up
// to the 32-bit limit, so that growing costs little in all.
bool ContentLayout::Reserve(std::uint64_t needed) {
  if (needed <= capacity_) return true;
  if (needed > kMaxArea) return false;
  const std::uint64_t doubled = std::min(std::uint64_t{capacity_} * 2, kMaxArea);
  const std::uint64_t capacity = needed > doubled ? needed : doubled;
  // Nothing of the search may read the old block once it moves, nor the
  // committing thread touch the area or index.
  search_->Settle();
  moving_.store(true, std::memory_order_release);
  std::lock_guard<std::shared_mutex> lock(area_mutex_);
  bool grown = area_.Resize(static_cast<std::size_t>(capacity));
  if (grown) {
    capacity_ = static_cast<std::uint32_t>(capacity);
    // The old block is gone; should the index fail to follow, nothing more can be
    // laid out (the caller's AddFile fails for good).
    grown = search_->Grow(area_.data(), capacity_);
  }
  moving_.store(false, std::memory_order_release);
  return grown;
}

std::uint8_t* ContentLayout::RoomAtEnd(std::uint32_t size) {
  if (failed_) return nullptr;
  if (!Reserve(std::uint64_t{end_} + size)) {
    failed_ = true;
    return nullptr;
  }
  // The committing threads take on the room too, while the caller fills it.
  CommitAhead(size);
  return area_.data() + end_;
}

bool ContentLayout::AddFileInRoom(std::uint32_t size, std::uint32_t* position, bool* appended) {
  if (failed_) return false;
  return AddFile(area_.data() + end_, size, position, appended);
}

bool ContentLayout::AddFile(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* position,
                            bool* appended, const std::uint64_t* content_hash,
                            const OverlapSearch::EarlySearch* early) {
  if (failed_) return false;
  // Room for an append is made first; the search only appends within its capacity.
  // Without the search no bytes are kept, and only the 32-bit limit counts.
  if (size > 0 && !(overlap_ ? Reserve(std::uint64_t{end_} + size) : size <= kMaxArea - end_)) {
    failed_ = true;
    return false;
  }
  *position = PositionOfNextFile(search_.get(), bytes, size, end_, content_hash, early);
  *appended = size > 0 && *position == end_;
  placed_ += size;
  end_ = search_ != nullptr ? search_->end() : end_ + size;
  if (*appended) CommitAhead();
  return true;
}

}  // namespace zzd
