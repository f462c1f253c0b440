// An owned, uninitialised heap array of trivially copyable elements.
//
// The large tables of the layout and the search are plain arrays whose growth and
// zeroing are tuned by hand (realloc in place, pages committed ahead, zeroing
// shared between threads), which std::vector's value-initialisation would undo.
// HeapArray keeps that control and owns the block: it is freed once, by the
// destructor, whatever path a caller leaves by.
#ifndef ZZD_BASE_HEAP_ARRAY_H_
#define ZZD_BASE_HEAP_ARRAY_H_

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace zzd {

template <typename T>
class HeapArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "HeapArray holds plain values only");

 public:
  HeapArray() = default;
  ~HeapArray() { std::free(data_); }

  HeapArray(HeapArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  HeapArray& operator=(HeapArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;

  // Replaces the array by a new one of count elements, their bytes unset. False,
  // and the array empty, when it cannot be allocated.
  bool Allocate(std::size_t count) {
    Reset();
    if (count == 0) return true;
    if (count > kMaxCount) return false;
    data_ = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }

  // Replaces the array by a new one of count elements, every byte zero.
  bool AllocateZeroed(std::size_t count) {
    Reset();
    if (count == 0) return true;
    if (count > kMaxCount) return false;
    data_ = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }

  // Makes the array count elements long, keeping the first min(old, count) ones
  // (the block may move). False, with the array as it was, when it cannot.
  bool Resize(std::size_t count) {
    if (count == 0) {
      Reset();
      return true;
    }
    if (count > kMaxCount) return false;
    void* grown = std::realloc(data_, count * sizeof(T));
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    size_ = count;
    return true;
  }

  // Takes over block, count elements allocated with std::malloc (null when count
  // is 0), in place of the array so far.
  void Adopt(T* block, std::size_t count) {
    std::free(data_);
    data_ = block;
    size_ = block == nullptr ? 0 : count;
  }

  void Reset() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t size_bytes() const { return size_ * sizeof(T); }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t kMaxCount = static_cast<std::size_t>(-1) / sizeof(T);

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zzd

#endif  // ZZD_BASE_HEAP_ARRAY_H_
