// SPDX-License-Identifier: BSD-2-Clause
// The fuzz targets' view of their input: a reader that takes little-endian numbers and byte runs
// from the front (answering zeros once the bytes run out, so every input means something), and a
// buffer whose last byte is the last byte of its own allocation, so that AddressSanitizer stops
// any read or write past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace drk::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Remaining() const { return size_ - position_; }
  bool Empty() const { return position_ == size_; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }

  // Up to `count` bytes (fewer at the end of the input); `*taken` receives how many.
  const std::uint8_t* Take(std::size_t count, std::size_t* taken) {
    *taken = count < Remaining() ? count : Remaining();
    const std::uint8_t* start = data_ + position_;
    position_ += *taken;
    return start;
  }

 private:
  std::uint64_t Number(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes && position_ < size_; ++i) {
      value |= static_cast<std::uint64_t>(data_[position_++]) << (8 * i);
    }
    return value;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// A heap block of exactly `size` bytes (a block of size 0 has no byte that may be touched).
class ExactBuffer {
 public:
  ExactBuffer() = default;
  // The bytes are left as the allocator gives them: output bitmaps are only written, and pages
  // of a large one that the codec never touches cost nothing.
  explicit ExactBuffer(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}
  ExactBuffer(const std::uint8_t* data, std::size_t size) : ExactBuffer(size) {
    if (size != 0) std::memcpy(bytes_.get(), data, size);
  }
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// The largest buffer a target hands to the codec; inputs asking for more skip that step.
inline constexpr std::size_t kMaxBufferBytes = std::size_t{16} << 20;

}  // namespace drk::fuzz
