// A growable array of trivially copyable records that grows with realloc.
// For the large arrays of a parsed sheet (cells, row runs, formula
// references): a std::vector grows by copying into a new block while the old
// one is still held, so a sheet of 500 MB of cells briefly takes 1 GB; realloc
// of a large block moves its pages instead (mremap), so growing costs no copy
// and no second block.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace xlsx {

template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodVector() = default;
  PodVector(const PodVector& o) { *this = o; }
  PodVector(PodVector&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  PodVector& operator=(const PodVector& o) {
    if (this == &o) return *this;
    clear_storage();
    if (o.size_) {
      set_capacity(o.size_);
      std::memcpy(data_, o.data_, o.size_ * sizeof(T));
      size_ = o.size_;
    }
    return *this;
  }
  PodVector& operator=(PodVector&& o) noexcept {
    if (this == &o) return *this;
    clear_storage();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
    return *this;
  }
  ~PodVector() { std::free(data_); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity_) set_capacity(n);
  }
  // Empties the vector, keeping its room.
  void clear() { size_ = 0; }
  void push_back(const T& v) {
    if (size_ == capacity_) set_capacity(capacity_ < 16 ? 16 : capacity_ * 2);
    data_[size_++] = v;
  }
  // Appends n records, growing by doubling (at least to what they need).
  void append(const T* from, size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) {
      size_t want = capacity_ < 16 ? 16 : capacity_ * 2;
      if (want < size_ + n) want = size_ + n;
      set_capacity(want);
    }
    std::memcpy(data_ + size_, from, n * sizeof(T));
    size_ += n;
  }
  // Counts n more records, already written past the end within the room
  // (capacity() - size() of them at least).
  void extend_written(size_t n) { size_ += n; }
  // Shrinks (never grows) to n records.
  void truncate(size_t n) {
    if (n < size_) size_ = n;
  }
  void shrink_to_fit() {
    if (size_ < capacity_) set_capacity(size_);
  }

 private:
  void set_capacity(size_t n) {
    if (n == 0) {
      clear_storage();
      return;
    }
    void* p = std::realloc(data_, n * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }
  void clear_storage() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace xlsx
