#include "index_image/placed_files.h"

#include <utility>

namespace zzd {
namespace {

constexpr std::size_t kFirstSlots = 1024;
constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ull;

}  // namespace

std::size_t PlacedFiles::HomeOf(std::uint64_t hash) const {
  // The high bits of a product spread even keys that differ only in low bits.
  return static_cast<std::size_t>((std::uint64_t{KeyOf(hash)} * kSpread) >> 32) & mask_;
}

bool PlacedFiles::Find(std::uint64_t hash, Record* record) const {
  if (slots_.empty()) return false;
  for (std::size_t at = HomeOf(hash);; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.size == 0) return false;
    if ((slot.key & ~std::uint32_t{1}) == KeyOf(hash)) {
      *record = Record{slot.position, slot.size, (slot.key & 1) != 0};
      return true;
    }
  }
}

void PlacedFiles::Set(std::uint64_t hash, const Record& record) {
  // Without a larger table the record still replaces an earlier one for its key, or
  // takes a free slot while more than one is left.
  const std::size_t slots = slots_.size();
  if (Crowded(used_ + 1, slots) && !Enlarge(slots == 0 ? kFirstSlots : 2 * slots) &&
      slots_.empty()) {
    return;
  }
  const Slot slot{KeyOf(hash) | (record.appended ? 1u : 0u), record.position, record.size};
  for (std::size_t at = HomeOf(hash);; at = (at + 1) & mask_) {
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): an empty table is always crowded
    Slot& here = slots_[at];
    if (here.size == 0) {
      if (used_ + 1 > mask_) return;  // the last free slot keeps every probe finite
      here = slot;
      ++used_;
      return;
    }
    if ((here.key & ~std::uint32_t{1}) == KeyOf(hash)) {
      here = slot;
      return;
    }
  }
}

void PlacedFiles::Reserve(std::size_t count) {
  std::size_t slots = kFirstSlots;
  while (Crowded(count, slots)) slots *= 2;
  if (slots > slots_.size()) Enlarge(slots);
}

// Moves the records into a table of count slots, a power of two larger than the
// one so far.
bool PlacedFiles::Enlarge(std::size_t count) {
  HeapArray<Slot> slots;
  if (!slots.AllocateZeroed(count)) return false;
  const HeapArray<Slot> old = std::exchange(slots_, std::move(slots));
  mask_ = count - 1;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i].size == 0) continue;
    std::size_t at = HomeOf(std::uint64_t{old[i].key} << 32);
    while (slots_[at].size != 0) at = (at + 1) & mask_;
    slots_[at] = old[i];
  }
  return true;
}

}  // namespace zzd
