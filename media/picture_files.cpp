// SPDX-License-Identifier: BSD-2-Clause
// YUV4MPEG2 and PNG for drkplay.
#include "media/picture_files.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace drk::media {
namespace {

// Also bounds the arithmetic that follows: the largest 4:2:2 frame, 16384 x 16384 at two bytes a
// pixel, is 536870912 bytes.
constexpr int kMaxY4mSide = 16384;
// Stops a stream that has no newline from growing the line without end; a line of exactly 4096
// characters before its newline still passes.
constexpr std::size_t kMaxLine = 4096;

// Reads up to a newline; false when the line is longer than kMaxLine or the file ends first.
bool ReadLine(std::FILE* file, std::string* line, bool* atEnd) {
  // Reads one byte at a time so that the stream stands exactly after the newline, where a frame's
  // binary planes begin. `atEnd` becomes true only when the file ends before the first byte of the
  // line; a line cut short and one that is too long both leave it false, and ReadY4mFrame tells a
  // clean end from damage by that.
  line->clear();
  *atEnd = false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      *atEnd = line->empty();
      return false;
    }
    if (c == '\n') return true;
    if (line->size() >= kMaxLine) return false;
    line->push_back(static_cast<char>(c));
  }
}

// Accepts plain decimal digits only: no sign, space or empty text. Twelve digits at most keep the
// sum far inside a long long, so it cannot overflow before `maximum` is checked. `value` is
// untouched on failure.
bool ParseInt(const std::string& text, long long maximum, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > maximum) return false;
  *value = v;
  return true;
}

}  // namespace

// Chroma sides round up, so an odd last column or row still has its chroma sample. For 5 x 3,
// 4:2:0 has planes of 15, 3 x 2 and 3 x 2 bytes, 27 in all; 4:2:2 keeps the full height, 15 + 2 *
// 3 * 3 = 33.
std::size_t Y4mFrameBytes(const Y4mHeader& h) {
  const std::size_t luma = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
  const std::size_t cw = (static_cast<std::size_t>(h.width) + 1) / 2;
  const std::size_t ch = (static_cast<std::size_t>(h.height) + 1) / 2;
  switch (h.chroma) {
    case Y4mChroma::k422:
      return luma + 2 * cw * static_cast<std::size_t>(h.height);
    case Y4mChroma::k420:
      return luma + 2 * cw * ch;
    case Y4mChroma::kMono:
      return luma;
    case Y4mChroma::kOther:
      // No layout is known for such a tag. ReadY4mHeader still accepts the header and keeps the
      // tag in chromaText, so a caller can tell from `chroma` or from this 0.
      return 0;
  }
  return 0;
}

bool ReadY4mHeader(std::FILE* file, Y4mHeader* header, std::string* error) {
  std::string line;
  bool atEnd = false;
  if (!ReadLine(file, &line, &atEnd) || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
    *error = "not a YUV4MPEG2 file (no \"YUV4MPEG2\" header line)";
    return false;
  }
  *header = Y4mHeader{};
  header->width = header->height = 0;
  // Skips the ten characters of "YUV4MPEG2 "; what follows is tokens split by spaces, each a
  // letter and its value. A tag given twice takes its later value.
  std::size_t pos = 10;
  while (pos < line.size()) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const std::string token = line.substr(pos, end - pos);
    pos = end + 1;
    // Two spaces in a row give an empty token; skipping it keeps substr(1) and token[0] below
    // valid.
    if (token.empty()) continue;
    const std::string value = token.substr(1);
    long long n = 0;
    switch (token[0]) {
      case 'W':
        if (!ParseInt(value, kMaxY4mSide, &n) || n == 0) {
          *error = "the YUV4MPEG2 width \"" + value + "\" is not 1 to 16384";
          return false;
        }
        header->width = static_cast<int>(n);
        break;
      case 'H':
        if (!ParseInt(value, kMaxY4mSide, &n) || n == 0) {
          *error = "the YUV4MPEG2 height \"" + value + "\" is not 1 to 16384";
          return false;
        }
        header->height = static_cast<int>(n);
        break;
      case 'F': {
        const std::size_t colon = value.find(':');
        long long num = 0, den = 0;
        // The missing colon is tested first because the substr calls rely on its position. The
        // maximum is that of 32 bits, so the casts below lose nothing: "30000:1001" gives 30000
        // and 1001.
        if (colon == std::string::npos || !ParseInt(value.substr(0, colon), 0xFFFFFFFF, &num) ||
            !ParseInt(value.substr(colon + 1), 0xFFFFFFFF, &den) || num == 0 || den == 0) {
          *error = "the YUV4MPEG2 frame rate \"" + value + "\" is not N:D";
          return false;
        }
        header->rateNum = static_cast<std::uint32_t>(num);
        header->rateDen = static_cast<std::uint32_t>(den);
        break;
      }
      case 'C':
        header->chromaText = value;
        if (value == "422") {
          header->chroma = Y4mChroma::k422;
        } else if (value.compare(0, 3, "420") == 0) {
          header->chroma = Y4mChroma::k420;
        } else if (value == "mono") {
          header->chroma = Y4mChroma::kMono;
        } else {
          header->chroma = Y4mChroma::kOther;
        }
        break;
      case 'I':
        header->fields = value == "t"   ? FieldOrder::kTopFirst
                         : value == "b" ? FieldOrder::kBottomFirst
                         : value == "p" ? FieldOrder::kProgressive
                                        : FieldOrder::kUnknown;  // ? and m (mixed)
        break;
      case 'A': {
        const std::size_t colon = value.find(':');
        long long num = 0, den = 0;
        // Unlike a bad frame rate, an unusable aspect is no error: the header keeps its default,
        // which is how "0:0" is handled.
        if (colon != std::string::npos && ParseInt(value.substr(0, colon), 65535, &num) &&
            ParseInt(value.substr(colon + 1), 65535, &den) && num != 0 && den != 0) {
          header->aspect = Reduced(num, den);
        }
        break;
      }
      default:
        break;  // extensions do not change the frame layout
    }
  }
  // W0 and H0 were refused above, so a zero here means that the tag never came.
  if (header->width == 0 || header->height == 0) {
    *error = "the YUV4MPEG2 header gives no width or height";
    return false;
  }
  return true;
}

bool ReadY4mFrame(std::FILE* file, const Y4mHeader& header, std::vector<std::uint8_t>* planes,
                  std::string* error) {
  // Cleared first because an empty `error` beside a false result is how the caller recognises the
  // clean end of the stream.
  error->clear();
  std::string line;
  bool atEnd = false;
  if (!ReadLine(file, &line, &atEnd)) {
    if (!atEnd) *error = "a frame line is cut short or too long";
    return false;
  }
  // Only the first five characters are compared, so parameters after FRAME are accepted and
  // ignored.
  if (line.compare(0, 5, "FRAME") != 0) {
    *error = "expected a \"FRAME\" line";
    return false;
  }
  // The size comes from the header alone, as a frame states no length; a vector passed in again
  // for the next frame keeps its memory.
  planes->resize(Y4mFrameBytes(header));
  if (std::fread(planes->data(), 1, planes->size(), file) != planes->size()) {
    *error = "a frame is cut short";
    return false;
  }
  return true;
}

// A writer dropped without Finish needs no code here: the destructor of output_ abandons what was
// not committed.
Y4mWriter::~Y4mWriter() = default;

// Must succeed before WriteFrame, which uses file_ unchecked. If the header line cannot be
// written, output_ stays open until the writer is destroyed, and is then abandoned.
bool Y4mWriter::Open(const std::string& path, const Y4mHeader& header, std::string* error) {
  if (!output_.Open(path, error)) return false;
  file_ = output_.Stream();
  const char interlace = header.fields == FieldOrder::kTopFirst      ? 't'
                         : header.fields == FieldOrder::kBottomFirst ? 'b'
                                                                     : 'p';
  // The C tag is taken from chromaText, not from `chroma`, so the caller must keep the text in
  // step with the planes it will write.
  if (std::fprintf(file_, "YUV4MPEG2 W%d H%d F%u:%u I%c A%d:%d C%s\n", header.width, header.height,
                   header.rateNum, header.rateDen, interlace, header.aspect.num, header.aspect.den,
                   header.chromaText.c_str()) < 0) {
    *error = WriteFailure();
    return false;
  }
  return true;
}

// `size` has to be what Y4mFrameBytes gives for the header passed to Open, since a reader finds
// the next FRAME line only by that count. The stream is buffered, so a full disk may show up only
// in a later call or in Finish.
bool Y4mWriter::WriteFrame(const std::uint8_t* planes, std::size_t size, std::string* error) {
  if (std::fputs("FRAME\n", file_) < 0 || std::fwrite(planes, 1, size, file_) != size) {
    *error = WriteFailure();
    return false;
  }
  return true;
}

bool Y4mWriter::Finish(std::string* error) {
  // Commit closes the stream, so the borrowed pointer is dropped first; no frame can be written
  // after this.
  file_ = nullptr;
  return output_.Commit(error);
}

// Uses libpng's simplified interface: begin reads the header, the format is chosen, finish
// decodes. `width` and `height` are set only on success, while `rgb` may already be resized when
// decoding fails.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb,
             std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = std::string("cannot read the PNG: ") + image.message;
    return false;
  }
  // Checked before the buffer is sized, so a header alone cannot ask for more than 16384 * 16384 *
  // 3 bytes. The image is freed by hand because finish, which would release it, is not reached.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    *error = "the PNG's size is not 1 to 16384 each way";
    return false;
  }
  // Has to come after begin, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which counts bytes by this field: 640 x 480 gives 921600.
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  // The stride of 0 means rows packed without padding, top row first.
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
    *error = std::string("cannot read the PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

namespace {

// Carried through libpng as its I/O pointer; the vector belongs to EncodePng's caller.
struct PngOutput {
  std::vector<std::uint8_t>* bytes;
};

// libpng calls this many times for one picture, with pieces in file order, so appending builds the
// file.
void AppendPng(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  out->bytes->insert(out->bytes->end(), data, data + size);
}

// Nothing is buffered here, but the function must exist: given a null one, libpng would use its
// default, which treats the I/O pointer as a FILE.
void FlushPng(png_structp) {}

// libpng requires that an error handler never returns. The text goes into EncodePng's `message`
// before the jump to its setjmp, where it becomes the error.
[[noreturn]] void PngFailed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print on standard error.
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

// All state is local to the call, and libpng hands the bytes to AppendPng, which adds them to
// `out`. After a failure `out` may hold the start of a file, so it counts only when the result is
// true.
bool EncodePng(int width, int height, const std::uint8_t* pixels, const std::uint8_t* palette,
               bool bottomUp, int level, std::vector<std::uint8_t>* out, std::string* error,
               Ratio pixelAspect) {
  out->clear();
  std::string message;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngFailed, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "cannot write the PNG: out of memory";
    return false;
  }
  const int channels = palette != nullptr ? 1 : 3;
  // Rows must be packed, without the padding to four bytes that a DIB has: an RGB row 5 pixels
  // wide is 15 bytes, not 16.
  const std::size_t rowBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(width);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    // For a bottom-up picture of 3 rows, output row 0 is taken from row 2 in memory, so the
    // picture is turned over without copying pixels.
    const int from = bottomUp ? height - 1 - r : r;
    rows[static_cast<std::size_t>(r)] =
        const_cast<png_bytep>(pixels + rowBytes * static_cast<std::size_t>(from));
  }
  png_color colours[256];
  PngOutput output{out};
  // libpng errors from here on land in this branch. `rows`, `colours` and `output` are declared
  // above it so that the jump skips no destructor, and `png` and `info` are not changed after it,
  // so their values still hold for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "cannot write the PNG: " + message;
    return false;
  }
  png_set_write_fn(png, &output, AppendPng, FlushPng);
  png_set_compression_level(png, level);
  // Row filters cost time that the fast levels are chosen to save; the Sub filter alone keeps
  // most of their gain on photographs.
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 level == 0   ? PNG_FILTER_NONE
                 : level <= 3 ? PNG_FILTER_SUB
                              : PNG_ALL_FILTERS);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      // An RGBQUAD is blue, green, red and a reserved byte: entry 2 has its blue at 8, green at 9
      // and red at 10, and byte 11 is ignored.
      colours[i].red = palette[4 * i + 2];
      colours[i].green = palette[4 * i + 1];
      colours[i].blue = palette[4 * i];
    }
    png_set_PLTE(png, info, colours, 256);
  }
  if (pixelAspect.num > 0 && pixelAspect.den > 0 && pixelAspect.num != pixelAspect.den) {
    // Pixels a unit: a wider pixel has fewer of them across (12:11 pixels: 11 across, 12 down).
    png_set_pHYs(png, info, static_cast<png_uint_32>(pixelAspect.den),
                 static_cast<png_uint_32>(pixelAspect.num), PNG_RESOLUTION_UNKNOWN);
  }
  // png_write_png takes the rows from `info`, so they are set before it, and `rows` and `pixels`
  // must stay valid until it returns.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Accepts "%d", "%5d" and "%05d", with "%%" as a plain percent sign. The width has at most two
// digits after the optional 0, so "%123d" is refused, as is a lone "%" at the end.
bool IsFramePattern(const std::string& pattern) {
  int numbers = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') ++j;
    std::size_t digits = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 2) {
      ++j;
      ++digits;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return false;
    ++numbers;
    // Leaves `i` on the 'd', which the loop's own step then passes.
    i = j;
  }
  return numbers == 1;
}

// Call it only with a pattern IsFramePattern accepted: it looks past each '%' without checking
// bounds and takes the conversion for a number. "frame%05d.png" with 42 gives "frame00042.png"; a
// number longer than the width is written whole, and without the 0 the padding is spaces.
std::string FrameFileName(const std::string& pattern, std::uint64_t number) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i]);
      continue;
    }
    if (pattern[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool zero = pattern[j] == '0';
    if (zero) ++j;
    int widthDigits = 0;
    while (pattern[j] >= '0' && pattern[j] <= '9')
      widthDigits = widthDigits * 10 + (pattern[j++] - '0');
    std::string digits = std::to_string(number);
    while (static_cast<int>(digits.size()) < widthDigits) digits.insert(0, 1, zero ? '0' : ' ');
    out += digits;
    i = j;
  }
  return out;
}

}  // namespace drk::media
