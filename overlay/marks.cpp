// SPDX-License-Identifier: BSD-2-Clause
// The built-in mark, the mark writers, orientation and placement, and the mark step of a frame.
// The writers touch only the mark's rectangle, skip whole zero bytes of the mark and allocate
// nothing; each is one loop with its pixel store inlined.
#include "overlay/marks.h"

#include <array>

#include "decode/frame_header.h"

namespace drk {
namespace {

// The built-in mark as it looks on screen, top row first. A bottom-up bitmap (the normal case, and
// the order of a logo file's rows) has its first row at the bottom, so the rows are stored from the
// last one up.
constexpr const char* kBuiltInPicture[kBuiltInMarkHeight] = {
    "................................................................",
    "................................................................",
    "..XXXXXXXXX.......XXXXXXXXXX......XX......XXX..........XX.......",
    "..XXXXXXXXXX......XXXXXXXXXXX.....XX.....XXX..........XXX.......",
    "..XX......XXX.....XX.......XX.....XX....XXX..........XXXX.......",
    "..XX.......XX.....XX.......XX.....XX...XXX..........XX.XX.......",
    "..XX.......XX.....XX.......XX.....XX..XXX..............XX.......",
    "..XX.......XX.....XXXXXXXXXXX.....XXXXXX...............XX.......",
    "..XX.......XX.....XXXXXXXXXX......XXXXXX...............XX.......",
    "..XX.......XX.....XX....XXX.......XX..XXX..............XX.......",
    "..XX.......XX.....XX.....XXX......XX...XXX.............XX.......",
    "..XX......XXX.....XX......XXX.....XX....XXX............XX.......",
    "..XXXXXXXXXX......XX.......XX.....XX.....XXX........XXXXXXXX....",
    "..XXXXXXXXX.......XX.......XX.....XX......XXX.......XXXXXXXX....",
    "................................................................",
    "................................................................",
};

// 64 / 8 gives 8 bytes a row, so the 16 rows of the built-in mark take 128 bytes.
constexpr std::size_t kBuiltInRowBytes = kBuiltInMarkWidth / 8;

// Packs the picture into mark bits at compile time, turning the row order round: stored row r
// comes from picture row 15 - r. Picture row 2, for example, starts with X signs at columns 2 to
// 10; it becomes stored row 13, at byte 104, and begins 3F E0.
constexpr std::array<std::uint8_t, kBuiltInRowBytes * kBuiltInMarkHeight> BitsOf(
    const char* const (&picture)[kBuiltInMarkHeight]) {
  std::array<std::uint8_t, kBuiltInRowBytes * kBuiltInMarkHeight> bits{};
  for (std::uint32_t r = 0; r < kBuiltInMarkHeight; ++r) {
    const char* row = picture[kBuiltInMarkHeight - 1 - r];
    for (std::uint32_t x = 0; x < kBuiltInMarkWidth; ++x) {
      if (row[x] == 'X')
        bits[r * kBuiltInRowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

// Guards what BitsOf takes for granted: it reads 64 characters of each row unchecked and treats
// anything but X as blank. The scan stops at the first other character, the terminator included,
// so it never runs past the string; a short row, a long row or a stray character all fail the
// test.
constexpr bool RowsAreWhole(const char* const (&picture)[kBuiltInMarkHeight]) {
  for (const char* row : picture) {
    std::uint32_t n = 0;
    while (row[n] == 'X' || row[n] == '.') ++n;
    if (n != kBuiltInMarkWidth || row[n] != '\0') return false;
  }
  return true;
}
static_assert(RowsAreWhole(kBuiltInPicture), "every row of the built-in mark is 64 X or . signs");

constexpr auto kBuiltInBits = BitsOf(kBuiltInPicture);

// The pixel stores of the writers.
struct SetByte {
  // Stamp steps from pixel to pixel by kBytes and hands Set the first byte of the pixel, so the
  // two must describe the same layout.
  static constexpr std::size_t kBytes = 1;
  static void Set(std::uint8_t* p) { p[0] = 0xFF; }
};
struct SetYuy2Luma {
  static constexpr std::size_t kBytes = 2;
  // The second byte holds chroma shared by the pair and is left alone, so a marked pixel turns
  // bright but keeps its tint.
  static void Set(std::uint8_t* p) { p[0] = 0xFF; }
};
struct SetUyvyLuma {
  static constexpr std::size_t kBytes = 2;
  static void Set(std::uint8_t* p) { p[1] = 0xFF; }
};
struct SetRgb16 {
  static constexpr std::size_t kBytes = 2;
  static void Set(std::uint8_t* p) { p[0] = p[1] = 0xFF; }
};
struct SetRgb24 {
  static constexpr std::size_t kBytes = 3;
  static void Set(std::uint8_t* p) { p[0] = p[1] = p[2] = 0xFF; }
};
struct SetRgb32 {
  static constexpr std::size_t kBytes = 4;
  static void Set(std::uint8_t* p) {
    p[0] = p[1] = p[2] = 0xFF;
    // The fourth byte is written as well, so its earlier value is lost under a mark pixel.
    p[3] = 0;
  }
};

// The mark that `bits` names: the built-in one when there are none.
struct MarkShape {
  // Borrowed, not owned: width / 8 * height bytes that must outlive the stamping.
  const std::uint8_t* bits;
  std::uint32_t width;
  std::uint32_t height;
};
MarkShape ShapeOf(const std::uint8_t* bits, std::uint32_t markWidth, std::uint32_t markHeight) {
  // With null bits the caller's mark size is ignored, so the built-in bits are never read with a
  // wrong size.
  if (bits == nullptr) return {kBuiltInBits.data(), kBuiltInMarkWidth, kBuiltInMarkHeight};
  return {bits, markWidth, markHeight};
}

bool Fits(const MarkShape& mark, std::uint32_t width, std::uint32_t height) {
  // The halves round down: the 64 x 16 mark needs a picture of at least 128 x 32, and a width of
  // 127 gives 63 and fails.
  return mark.width <= width / 2 && mark.height <= height / 2;
}

// Walks the mark's bytes in storage order, eight pixels to a byte, while `row` follows the signed
// stride; a negative stride therefore stamps upwards in memory. The shape and the fit are worked
// out here again because the writers can also be called without StampMark.
template <typename Pixel>
void Stamp(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
           std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
           std::uint32_t markHeight) {
  const MarkShape mark = ShapeOf(bits, markWidth, markHeight);
  if (!Fits(mark, width, height)) return;
  const std::uint32_t groups = mark.width / 8;
  const std::uint8_t* groupBits = mark.bits;
  std::uint8_t* row = first;
  for (std::uint32_t r = 0; r < mark.height; ++r, row += stride) {
    for (std::uint32_t g = 0; g < groups; ++g) {
      // The pointer moves on before the zero test, so a skipped byte still keeps the bits in step
      // with the groups.
      const std::uint32_t byte = *groupBits++;
      if (byte == 0) continue;
      std::uint8_t* group = row + g * 8 * Pixel::kBytes;
      for (std::uint32_t k = 0; k < 8; ++k) {
        // k = 0 tests the top bit, the leftmost pixel: byte 3F leaves pixels 0 and 1 alone and
        // sets 2 to 7.
        if (byte & (0x80u >> k)) Pixel::Set(group + k * Pixel::kBytes);
      }
    }
  }
}

// Bytes one picture pixel takes in the plane the mark is stamped into.
std::ptrdiff_t PixelBytes(MarkPixel pixel) {
  // These sizes must agree with kBytes of the matching pixel store, or a shifted logo would start
  // in the middle of a pixel.
  switch (pixel) {
    case MarkPixel::kYuy2Luma:
    case MarkPixel::kUyvyLuma:
    case MarkPixel::kRgb16:
      return 2;
    case MarkPixel::kRgb24:
      return 3;
    case MarkPixel::kRgb32:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

const std::uint8_t* BuiltInMark() {
  return kBuiltInBits.data();
}

LogoMark& Logo() {
  // Built on the first call, which the language makes thread-safe; the loader and the frame step
  // share this one record.
  static LogoMark logo;
  return logo;
}

void StampBytes(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight) {
  Stamp<SetByte>(bits, first, markWidth, width, height, stride, markHeight);
}
void StampYuy2(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
               std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
               std::uint32_t markHeight) {
  Stamp<SetYuy2Luma>(bits, first, markWidth, width, height, stride, markHeight);
}
void StampUyvy(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
               std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
               std::uint32_t markHeight) {
  Stamp<SetUyvyLuma>(bits, first, markWidth, width, height, stride, markHeight);
}
void StampRgb16(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight) {
  Stamp<SetRgb16>(bits, first, markWidth, width, height, stride, markHeight);
}
void StampRgb24(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight) {
  Stamp<SetRgb24>(bits, first, markWidth, width, height, stride, markHeight);
}
void StampRgb32(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight) {
  Stamp<SetRgb32>(bits, first, markWidth, width, height, stride, markHeight);
}

MarkWriter MarkWriterFor(MarkPixel pixel) {
  switch (pixel) {
    case MarkPixel::kByte:
      return StampBytes;
    case MarkPixel::kYuy2Luma:
      return StampYuy2;
    case MarkPixel::kUyvyLuma:
      return StampUyvy;
    case MarkPixel::kRgb16:
      return StampRgb16;
    case MarkPixel::kRgb24:
      return StampRgb24;
    case MarkPixel::kRgb32:
      return StampRgb32;
    default:
      // StampMark takes the null writer as "draw nothing".
      return nullptr;
  }
}

void StampMark(const MarkOutput& output, std::uint8_t* origin, std::uint32_t width,
               std::uint32_t markWidth, const std::uint8_t* bits, std::uint32_t flags,
               std::uint32_t height, std::ptrdiff_t stride, std::uint32_t markHeight) {
  const MarkWriter writer = MarkWriterFor(output.pixel);
  if (writer == nullptr || origin == nullptr) return;
  // A mark that does not fit is left out before any address is moved by it.
  if (!Fits(ShapeOf(bits, markWidth, markHeight), width, height)) return;

  // Orientation: the mark's first row goes on the picture's first row as a bottom-up bitmap shows
  // it. Planar outputs are laid out top row first, so they flip in the opposite case.
  const std::int32_t h = output.height;
  // A zero height or stride makes both tests false, so nothing is flipped.
  const bool sameSign = (h > 0 && stride > 0) || (h < 0 && stride < 0);
  const bool oppositeSign = (h > 0 && stride < 0) || (h < 0 && stride > 0);
  if (output.topRowFirst ? sameSign : oppositeSign) {
    // Starts from the last row written and walks back. With height 240 and stride -640 the origin
    // moves by -152960 bytes and the stride becomes 640.
    origin += (static_cast<std::ptrdiff_t>(height) - 1) * stride;
    stride = -stride;
  }

  // The built-in mark arrives with null bits, so the placement flags never move it.
  if (bits != nullptr) {
    if (flags & FrameFlag::LogoVerticalShift) {
      // Uses the stride after any flip, so the shift runs in the direction the writer will take: a
      // 32-row logo in 240 rows starts at row 208 and ends on row 239. The fit test above keeps
      // the unsigned subtraction from wrapping.
      origin += static_cast<std::ptrdiff_t>(height - markHeight) * stride;
    }
    if (flags & FrameFlag::LogoHorizontalShift) {
      // Puts the logo against the right edge: 64 pixels in a width of 320 at 3 bytes each move the
      // origin by 768 bytes.
      origin += static_cast<std::ptrdiff_t>(width - markWidth) * PixelBytes(output.pixel);
    }
  }
  writer(bits, origin, markWidth, width, height, stride, markHeight);
}

void DrawFrameMarks(std::uint32_t flags, std::uint32_t height, std::uint32_t width,
                    const MarkOutput& output, std::uint8_t* origin, std::ptrdiff_t stride) {
  if (flags & FrameFlag::MarkBuiltIn) {
    // Origin and stride go by value, so a flip made for this mark does not carry over to the logo.
    StampMark(output, origin, width, kBuiltInMarkWidth, nullptr, flags, height, stride,
              kBuiltInMarkHeight);
  }
  const LogoMark& logo = Logo();
  // The acquire load has to come before width, height and bits are read; it pairs with the release
  // store in LoadLogo.
  if ((flags & FrameFlag::MarkLogo) && logo.loaded.load(std::memory_order_acquire) != 0) {
    StampMark(output, origin, width, logo.width, logo.bits, flags, height, stride, logo.height);
  }
}

}  // namespace drk
