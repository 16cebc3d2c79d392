// SPDX-License-Identifier: BSD-2-Clause
// The DRK1 encoder: coded frames (closed-loop prediction, one code per component), packed 4:1:1
// and YUY2 payloads, and the reconstruction that the decoder will produce.
#include "encode/encoder.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "decode/frame_header.h"

namespace drk {
namespace {

// A chosen code for one component: its bits (least significant first), length and the value the
// decoder reconstructs.
struct ChosenCode {
  // No code needs more than 15 bits: eight ones and a 7-bit escape value at precision 7.
  std::uint16_t word;
  std::uint8_t length;
  std::uint8_t value;
};

// For one precision P (escape width P too): the best code for each (predicted, source) pair.
using CodeChoiceTable = std::array<ChosenCode, 256 * 256>;

// Tries every code for each pair and keeps the one whose decoded value lies closest to the source.
// At precision 5 the step is 8, so with predicted 0 and source 100 the differences reach 56 at
// best, while the escape gives (100 + 4) / 8 = 13, decoded as 104: word 0x0DFF, 13 bits.
CodeChoiceTable BuildCodeChoices(std::uint32_t precision) {
  const int step = 1 << (8 - precision);
  const int escapeMax = (1 << precision) - 1;
  CodeChoiceTable table{};
  for (int predicted = 0; predicted < 256; ++predicted) {
    for (int source = 0; source < 256; ++source) {
      // Candidates in order of length: 0, +1, -1, +2, -2, ... +7, -7, then the escape, so that
      // taking only strictly better errors keeps the shorter code on a tie.
      ChosenCode best{0, 1, static_cast<std::uint8_t>(predicted)};
      int bestError = std::abs(predicted - source);
      for (int m = 1; m <= 7; ++m) {
        for (int sign = 0; sign < 2; ++sign) {
          // The sum wraps modulo 256, so a short code can cross the ends of the range: at step 8,
          // predicted 0 and m = 1 with the minus sign give 248, a 3-bit code for source 250. The
          // error must therefore be measured on the wrapped value.
          const int value = (predicted + (sign ? -m : m) * step) & 0xFF;
          const int error = std::abs(value - source);
          if (error < bestError) {
            bestError = error;
            // m ones, a zero that ends the run, then the sign bit (1 for minus), m + 2 bits in
            // all. For -2 this is 3 | 1 << 3 = 0x0B in 4 bits. m stops at 7 because eight ones
            // introduce the escape.
            const auto word =
                static_cast<std::uint16_t>(((1u << m) - 1) | (sign ? 1u << (m + 1) : 0));
            best = {word, static_cast<std::uint8_t>(m + 2), static_cast<std::uint8_t>(value)};
          }
        }
      }
      int e = (source + step / 2) / step;
      // Rounding can pass the largest level: at precision 5, source 255 gives (255 + 4) / 8 = 32,
      // which does not fit in 5 bits and is held at 31, decoded as 248.
      if (e > escapeMax) e = escapeMax;
      const int escapeValue = e * step;
      if (std::abs(escapeValue - source) < bestError) {
        best = {static_cast<std::uint16_t>(0xFF | e << 8), static_cast<std::uint8_t>(8 + precision),
                static_cast<std::uint8_t>(escapeValue)};
      }
      table[static_cast<std::size_t>(predicted * 256 + source)] = best;
    }
  }
  return table;
}

const CodeChoiceTable& CodeChoices(std::uint32_t precision) {
  // The first call builds all three tables, whichever precision it asks for; later calls only look
  // them up. Every precision other than 5 and 6 gets the table for 7, so the caller must have
  // checked the mode.
  static const CodeChoiceTable p5 = BuildCodeChoices(5);
  static const CodeChoiceTable p6 = BuildCodeChoices(6);
  static const CodeChoiceTable p7 = BuildCodeChoices(7);
  return precision == 5 ? p5 : precision == 6 ? p6 : p7;
}

// Appends bits least significant first: stream bit n is bit n mod 8 of byte n div 8.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}
  void Put(std::uint32_t word, std::uint32_t length) {
    // `word` must have no bits set at or above `length`, since they would be merged into the next
    // code. Fewer than 8 bits stay pending between calls, so a 15-bit code fits easily.
    pending_ |= static_cast<std::uint64_t>(word) << count_;
    count_ += length;
    while (count_ >= 8) {
      out_->push_back(static_cast<std::uint8_t>(pending_));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  // Pads the last byte with zero bits.
  void Flush() {
    if (count_ > 0) out_->push_back(static_cast<std::uint8_t>(pending_));
    pending_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>* out_;
  std::uint64_t pending_ = 0;
  std::uint32_t count_ = 0;
};

// The picture row that row i of field `field` (0 or 1) lands on, as the decoder places it.
int PictureRow(int field, int i, int rows, bool split, bool split3D) {
  if (!split) return i;
  if (!split3D) return 2 * i + field;
  // Field 0 fills the top half downwards and field 1 the bottom half upwards: with 4 rows per
  // field, field 1 runs from row 7 up to row 4.
  return field == 0 ? i : 2 * rows - 1 - i;
}

void EncodeCoded(const std::uint8_t* yuy2, int width, int height, const EncodeOptions& options,
                 std::vector<std::uint8_t>* frame, std::uint8_t* recon) {
  const CodeChoiceTable& choices = CodeChoices(static_cast<std::uint32_t>(options.mode));
  const int fields = options.splitFields ? 2 : 1;
  const int rows = options.splitFields ? height / 2 : height;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  BitWriter writer(frame);
  std::uint8_t lastY = 0, u = 0, v = 0;  // the decoder's predictor state, frame-wide
  // Writes the code and returns the value the decoder will hold. Predicting from that value, not
  // from the source, keeps rounding errors from adding up along the frame.
  auto code = [&](std::uint8_t predicted, std::uint8_t source) {
    const ChosenCode& c = choices[static_cast<std::size_t>(predicted) * 256 + source];
    writer.Put(c.word, c.length);
    return c.value;
  };
  for (int field = 0; field < fields; ++field) {
    for (int i = 0; i < rows; ++i) {
      const int row = PictureRow(field, i, rows, options.splitFields, options.split3D);
      const std::uint8_t* s = yuy2 + static_cast<std::size_t>(row) * rowBytes;
      std::uint8_t* r = recon + static_cast<std::size_t>(row) * rowBytes;
      for (int pair = 0; pair < width / 2; ++pair, s += 4, r += 4) {
        // These four statements fix the order of the codes in the stream: Y, U, Y, V. The second
        // luma is predicted from the first, and the predictors carry on across rows and fields
        // without a reset.
        r[0] = code(lastY, s[0]);
        r[1] = u = code(u, s[1]);
        r[2] = lastY = code(r[0], s[2]);
        r[3] = v = code(v, s[3]);
      }
    }
  }
  writer.Flush();
}

std::uint32_t Quantise(int value, int shift) {
  const int max = 255 >> shift;
  // Adds half a step to round to the nearest level, then clamps: with shift 3, 100 becomes 13, and
  // 255 would become 32 but is held at 31.
  const int q = (value + (1 << shift >> 1)) >> shift;
  return static_cast<std::uint32_t>(q > max ? max : q);
}

// Four pixels share one U and one V (the averages of their two pairs): 5-bit lumas, 6-bit chroma.
void EncodePacked411(const std::uint8_t* yuy2, int width, int height, const EncodeOptions& options,
                     std::vector<std::uint8_t>* frame, std::uint8_t* recon) {
  const int fields = options.splitFields ? 2 : 1;
  const int rows = options.splitFields ? height / 2 : height;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  const std::size_t payloadStart = frame->size();
  // One byte per pixel. The zero fill also covers what the loops skip: the last width % 4 bytes of
  // each row and, for split fields of odd height, the final row.
  frame->resize(payloadStart + static_cast<std::size_t>(width) * height, 0);
  // Taken after the resize, which may move the buffer.
  std::uint8_t* out = frame->data() + payloadStart;
  for (int field = 0; field < fields; ++field) {
    for (int i = 0; i < rows; ++i, out += width) {
      const int row = PictureRow(field, i, rows, options.splitFields, options.split3D);
      const std::uint8_t* s = yuy2 + static_cast<std::size_t>(row) * rowBytes;
      std::uint8_t* r = recon + static_cast<std::size_t>(row) * rowBytes;
      for (int group = 0; group < width / 4; ++group, s += 8, r += 8) {
        const std::uint32_t y0 = Quantise(s[0], 3), y1 = Quantise(s[2], 3);
        const std::uint32_t y2 = Quantise(s[4], 3), y3 = Quantise(s[6], 3);
        const std::uint32_t cu = Quantise((s[1] + s[5] + 1) / 2, 2);
        const std::uint32_t cv = Quantise((s[3] + s[7] + 1) / 2, 2);
        // From bit 0 up: y0, y1, V, y2, y3, U. V sits in the low half and U in the high half.
        const std::uint32_t word = y0 | y1 << 5 | cv << 10 | y2 << 16 | y3 << 21 | cu << 26;
        // Stored byte by byte, lowest first, so the payload does not depend on the host's byte
        // order.
        for (int b = 0; b < 4; ++b) out[4 * group + b] = static_cast<std::uint8_t>(word >> 8 * b);
        const std::uint8_t pixels[8] = {
            static_cast<std::uint8_t>(y0 << 3), static_cast<std::uint8_t>(cu << 2),
            static_cast<std::uint8_t>(y1 << 3), static_cast<std::uint8_t>(cv << 2),
            static_cast<std::uint8_t>(y2 << 3), static_cast<std::uint8_t>(cu << 2),
            static_cast<std::uint8_t>(y3 << 3), static_cast<std::uint8_t>(cv << 2)};
        std::memcpy(r, pixels, 8);
      }
    }
  }
}

// Always returns false, so that a check can report and leave in one statement.
bool Refuse(std::string* error, const char* message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

// Every check comes before the first write, so a refused call leaves `frame` and `reconstruction`
// untouched. `yuy2` must not point into either vector, because both are refilled while the picture
// is still being read.
bool EncodeFrame(const std::uint8_t* yuy2, int width, int height, const EncodeOptions& options,
                 std::vector<std::uint8_t>* frame, std::vector<std::uint8_t>* reconstruction,
                 std::string* error) {
  if (yuy2 == nullptr || frame == nullptr) return Refuse(error, "no picture or no frame buffer");
  if (width < static_cast<int>(kMinFrameWidth)) return Refuse(error, "width below 4");
  if (width > static_cast<int>(kMaxFrameWidth)) return Refuse(error, "width above 1280");
  if (height < static_cast<int>(kMinFrameHeight)) return Refuse(error, "height below 1");
  if (height > static_cast<int>(kMaxFrameHeight)) return Refuse(error, "height above 1024");
  const int mode = options.mode;
  if (mode != 1 && mode != 2 && mode != 5 && mode != 6 && mode != 7) {
    return Refuse(error, "mode must be 1, 2, 5, 6 or 7");
  }
  // The mark bits are ORed into the flag word below, where a stray bit could alter the mode or the
  // field flag.
  if ((options.markBits & ~FrameFlag::MarkBits) != 0) {
    return Refuse(error, "mark bits outside 0x3C00");
  }
  const bool split = options.splitFields && mode != 2;  // YUY2 payloads have no fields
  if (split && height < 2) return Refuse(error, "split fields need a height of at least 2");

  // The field flag follows the caller's option rather than `split`, so a mode 2 frame can carry it
  // although its rows stay in order.
  const std::uint32_t flags = static_cast<std::uint32_t>(mode) << FrameFlag::ModeShift |
                              (options.splitFields ? FrameFlag::SplitFields : 0) | options.markBits;
  frame->clear();
  // All fields are stored lowest byte first: a width of 640 (0x0280) becomes 80 02.
  const std::uint8_t header[kFrameHeaderSize] = {
      static_cast<std::uint8_t>(flags),       static_cast<std::uint8_t>(flags >> 8),
      static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24),
      static_cast<std::uint8_t>(width),       static_cast<std::uint8_t>(width >> 8),
      static_cast<std::uint8_t>(height),      static_cast<std::uint8_t>(height >> 8)};
  frame->assign(header, header + kFrameHeaderSize);

  const std::size_t pictureBytes = 2 * static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> scratch;
  // The coders write a reconstruction in any case, and coded frames read it back for prediction,
  // so a scratch buffer stands in when the caller wants none.
  std::vector<std::uint8_t>* recon = reconstruction != nullptr ? reconstruction : &scratch;
  recon->assign(pictureBytes, 0);

  EncodeOptions fieldOptions = options;
  fieldOptions.splitFields = split;
  if (mode == 2) {
    frame->insert(frame->end(), yuy2, yuy2 + pictureBytes);
    std::memcpy(recon->data(), yuy2, pictureBytes);
  } else if (mode == 1) {
    EncodePacked411(yuy2, width, height, fieldOptions, frame, recon->data());
  } else {
    // A starting size, not a limit: a component takes 1 to 15 bits, so the vector may still grow.
    frame->reserve(kFrameHeaderSize + pictureBytes);
    EncodeCoded(yuy2, width, height, fieldOptions, frame, recon->data());
  }
  return true;
}

}  // namespace drk
