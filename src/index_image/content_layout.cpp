#include "index_image/content_layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "index_image/image_format.h"
#include "platform/memory.h"

namespace zzd {
namespace {

constexpr std::uint64_t kMaxArea = std::numeric_limits<std::uint32_t>::max();
// The smallest area, so that a tree of small files does not grow it step by step.
constexpr std::uint64_t kMinArea = std::uint64_t{1} << 20;

}  // namespace

ContentLayout::ContentLayout(bool overlap) : overlap_(overlap) {}

ContentLayout::~ContentLayout() {
  search_.reset();
  std::free(area_);
}

bool ContentLayout::Start(std::uint64_t expected) {
  if (!overlap_) return true;
  search_ = std::make_unique<OverlapSearch>();
  const std::uint64_t capacity = expected < kMinArea ? kMinArea : std::min(expected, kMaxArea);
  area_ = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
  if (area_ == nullptr) return false;
  AdviseLargeBlock(area_, static_cast<std::size_t>(capacity));
  capacity_ = static_cast<std::uint32_t>(capacity);
  return search_->Init(area_, capacity_);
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
  auto* grown = static_cast<std::uint8_t*>(std::realloc(area_, static_cast<std::size_t>(capacity)));
  if (grown == nullptr) return false;
  area_ = grown;
  AdviseLargeBlock(area_, static_cast<std::size_t>(capacity));
  capacity_ = static_cast<std::uint32_t>(capacity);
  // The old block is gone; should the index fail to follow, nothing more can be
  // laid out (the caller's Place fails for good).
  return search_->Grow(area_, capacity_);
}

bool ContentLayout::Place(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* position,
                          bool* appended) {
  if (failed_) return false;
  if (size == 0) {
    *position = kNoContent;
    *appended = false;
    return true;
  }
  if (!overlap_) {
    if (size > kMaxArea - end_) {
      failed_ = true;
      return false;
    }
    *position = end_;
    *appended = true;
    end_ += size;
    return true;
  }
  // Room for an append is made first; the search only appends within its capacity.
  if (!Reserve(std::uint64_t{end_} + size)) {
    failed_ = true;
    return false;
  }
  *position = search_->Place(bytes, size);
  *appended = *position == end_;
  end_ = search_->end();
  return true;
}

}  // namespace zzd
