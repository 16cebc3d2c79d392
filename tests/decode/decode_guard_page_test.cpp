// SPDX-License-Identifier: BSD-2-Clause
// Read-past-end safety: payloads whose last byte is the last byte before a PROT_NONE page, so
// that any read at or beyond the end bound faults. Linux only (mmap).
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/decoder.h"
#include "encode/encoder.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// Readable pages followed by one inaccessible page.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (bytes + page_ - 1) / page_ * page_ + page_;
    void* p = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_ + readable_, page_, PROT_NONE) != 0) {
      munmap(base_, readable_ + page_);
      base_ = nullptr;
    }
  }
  ~GuardedBuffer() {
    if (base_ != nullptr) munmap(base_, readable_ + page_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  bool ok() const { return base_ != nullptr; }
  // Copies `bytes` so that their last byte is the last readable byte; returns their start.
  const std::uint8_t* Place(const std::uint8_t* bytes, std::size_t size) {
    std::uint8_t* start = base_ + readable_ - size;
    if (size > 0) std::memcpy(start, bytes, size);
    return start;
  }
  const std::uint8_t* end() const { return base_ + readable_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t readable_ = 0;
};

TEST(DecodeGuardPageTest, ShortPayloadsAgainstTheGuardPage) {
  GuardedBuffer guarded(4096);
  ASSERT_TRUE(guarded.ok());
  std::mt19937 random(3);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::uint32_t width : {4u, 5u, 34u}) {
      for (std::uint32_t rows : {1u, 3u}) {
        for (std::uint32_t offset : {0u, 5u}) {
          if (size == 0 && offset != 0) continue;
          const std::vector<std::uint8_t> bytes = test::RandomBytes(random, size, 1);
          const std::uint8_t* payload = guarded.Place(bytes.data(), size);
          std::vector<std::uint8_t> a(2 * width * rows, 0), b = a;
          PredictorState pa = 0, pb = 0;
          const std::uint32_t ra =
              DecodeToYuy2(a.data(), payload, offset, width, rows, 2 * width,
                           &test::DecodeTablesFor(kOutputYuy2, 6), nullptr, 6, pa, guarded.end());
          const std::uint32_t rb = test::ReferenceDecode(b.data(), payload, offset, width, rows,
                                                         2 * width, 6, 6, pb, guarded.end());
          EXPECT_EQ(ra, rb) << "size " << size << " width " << width << " rows " << rows;
          if (rb != 0) {
            EXPECT_EQ(a, b);
          }
        }
      }
    }
  }
}

// Whole encoded frames, split or not, ending on the guard page: the fast refill runs up to the
// last 8 bytes and the byte-wise refill finishes the stream.
TEST(DecodeGuardPageTest, EncodedFramesEndingOnTheGuardPage) {
  std::mt19937 random(4);
  const int width = 640, height = 9;
  std::vector<std::uint8_t> picture(2 * width * height);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 100 + (random() % 40) : 120 + random() % 9);
  }
  for (int mode : {5, 6, 7}) {
    for (bool split : {false, true}) {
      for (bool split3D : {false, true}) {
        EncodeOptions options;
        options.mode = mode;
        options.splitFields = split;
        options.split3D = split3D;
        std::vector<std::uint8_t> frame, recon;
        ASSERT_TRUE(EncodeFrame(picture.data(), width, height, options, &frame, &recon, nullptr));
        GuardedBuffer guarded(frame.size());
        ASSERT_TRUE(guarded.ok());
        const std::uint8_t* placed = guarded.Place(frame.data(), frame.size());
        std::vector<std::uint8_t> decoded(recon.size(), 0);
        EXPECT_EQ(
            DecodeFields(DecodeToYuy2, split, split3D, static_cast<std::uint32_t>(mode),
                         decoded.data(), placed + 8, width, height, 2 * width,
                         &test::DecodeTablesFor(kOutputYuy2, static_cast<std::uint32_t>(mode)),
                         nullptr, guarded.end()),
            0);
        EXPECT_TRUE(decoded == recon) << "mode " << mode << " split " << split;
        // The same frame one byte short fails, still without touching the guard page.
        const std::uint8_t* shorter = guarded.Place(frame.data(), frame.size() - 1);
        EXPECT_EQ(
            DecodeFields(DecodeToYuy2, split, split3D, static_cast<std::uint32_t>(mode),
                         decoded.data(), shorter + 8, width, height, 2 * width,
                         &test::DecodeTablesFor(kOutputYuy2, static_cast<std::uint32_t>(mode)),
                         nullptr, guarded.end()),
            kDecodeFieldsFailed);
      }
    }
  }
}

}  // namespace
}  // namespace drk
