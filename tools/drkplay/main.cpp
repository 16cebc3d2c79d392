// drkplay: converts DRK1 captures for Linux users. `info` describes a capture, `convert` decodes it
// through the codec library (libdrkplay1.so, driven as a video compression manager drives it) into
// YUV4MPEG2, uncompressed AVI or PNG frames, and `encode` writes DRK1 AVIs with the encoder
// library.
//
// Exit status: 0 success, 1 a file or format error (including a damaged input, whose usable frames
// are still converted), 2 a usage error. Every error is one line naming the file and the problem.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "tools/drkplay/avi.h"
#include "tools/drkplay/codec_host.h"
#include "tools/drkplay/media.h"
#include "tools/drkplay/pixels.h"

namespace drk::tool {
namespace {

constexpr std::uint32_t kDrk1 = FourCC('D', 'R', 'K', '1');
constexpr std::uint32_t kYuy2 = FourCC('Y', 'U', 'Y', '2');
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& file, const std::string& problem) {
  std::fprintf(stderr, "drkplay: %s: %s\n", file.c_str(), problem.c_str());
  return kExitFile;
}

int UsageFail(const std::string& problem) {
  std::fprintf(stderr, "drkplay: %s (see --help)\n", problem.c_str());
  return kExitUsage;
}

std::uint32_t UpperFourCC(std::uint32_t code) {
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t c = code >> (8 * i) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 32;
    out |= c << (8 * i);
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  std::string end = text.substr(text.size() - tail.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  char* end = nullptr;
  const long w = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  const long h = std::strtol(text.c_str() + x + 1, &end, 10);
  if (*end != '\0' || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// "A-B", "A-" or "A", frame numbers from 0.
bool ParseFrameRange(const std::string& text, std::uint64_t* first, std::uint64_t* last) {
  char* end = nullptr;
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  *first = std::strtoull(text.c_str(), &end, 10);
  if (*end == '\0') {
    *last = *first;
    return true;
  }
  if (*end != '-') return false;
  if (end[1] == '\0') {
    *last = UINT64_MAX;
    return true;
  }
  if (!std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  *last = std::strtoull(end + 1, &end, 10);
  return *end == '\0' && *last >= *first;
}

void SetRegistry(const std::string& registry) {
  if (!registry.empty()) setenv("DRKPLAY_REGISTRY", registry.c_str(), 1);
}

// One line on standard error while a long job runs: frames done, frames per second, time left.
class Progress {
 public:
  Progress(bool quiet, std::uint64_t total)
      : enabled_(!quiet && isatty(STDERR_FILENO) != 0),
        total_(total),
        start_(std::chrono::steady_clock::now()) {}
  void Update(std::uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0;
    std::fprintf(stderr, "\rframe %llu of %llu, %.1f frames/s, %d:%02d left   ",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                 fps, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    shown_ = true;
  }
  void Done() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

// ---------------------------------------------------------------------------------------------
// info

const char* ModeName(std::uint32_t mode) {
  switch (ModeInfoFor(mode).payload) {
    case PayloadKind::None:
      return "not decoded";
    case PayloadKind::Packed411:
      return "packed 4:1:1";
    case PayloadKind::Yuy2:
      return "YUY2";
    case PayloadKind::Coded:
      switch (ModeInfoFor(mode).precision) {
        case 5:
          return "coded, precision 5";
        case 6:
          return "coded, precision 6";
        case 7:
          return "coded, precision 7";
        default:
          return "coded, no decode tables";
      }
  }
  return "";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct ModeKey {
  std::uint32_t mode;
  bool split;
  bool operator<(const ModeKey& o) const {
    return mode != o.mode ? mode < o.mode : split < o.split;
  }
};

int RunInfo(const std::string& path, bool json) {
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(path, &avi, &file, &error)) return Fail(path, error);
  const BitmapHeader& h = avi.header;
  const bool drk1 = UpperFourCC(h.compression) == kDrk1;
  std::map<ModeKey, std::uint64_t> modes;
  std::uint64_t bytes = 0, largest = 0, unreadable = 0;
  for (const AviFrame& frame : avi.frames) {
    bytes += frame.size;
    largest = std::max<std::uint64_t>(largest, frame.size);
    if (!drk1) continue;
    std::vector<std::uint8_t> head;
    FrameHeader fh{};
    if (frame.size < kFrameHeaderSize) {
      ++unreadable;
      continue;
    }
    AviFrame first = frame;
    first.size = static_cast<std::uint32_t>(kFrameHeaderSize);
    if (!ReadAviFrame(file.get(), first, &head) ||
        !ReadFrameHeader(head.data(), head.size(), &fh)) {
      ++unreadable;
      continue;
    }
    ++modes[{Mode(fh.flags), (fh.flags & FrameFlag::SplitFields) != 0}];
  }
  const double fps = avi.FramesPerSecond();
  const double seconds = fps > 0 ? static_cast<double>(avi.frames.size()) / fps : 0;
  const double bitsPerSecond = seconds > 0 ? 8.0 * static_cast<double>(bytes) / seconds : 0;
  const std::uint32_t flags = drk1 ? static_cast<std::uint32_t>(h.xPelsPerMeter) : 0;
  const bool coded = (flags & StreamFlag::CodedFrames) != 0;
  const bool buffer = (flags & StreamFlag::IntermediateBuffer) != 0;
  const bool mirror = (flags & StreamFlag::Mirror) != 0;
  const bool decodeOrder = (flags & StreamFlag::RowsInDecodeOrder) != 0;
  const bool grey = drk1 && IsChromaDisabled(static_cast<std::uint32_t>(h.yPelsPerMeter));
  const char* index = avi.indexSource == AviIndexSource::kOpenDml ? "OpenDML"
                      : avi.indexSource == AviIndexSource::kIdx1  ? "idx1"
                                                                  : "rebuilt by scanning movi";
  const std::uint64_t average = avi.frames.empty() ? 0 : bytes / avi.frames.size();
  if (json) {
    std::printf("{\"file\": %s, \"fourcc\": %s, \"width\": %d, \"height\": %d, \"bitCount\": %u,\n",
                JsonString(path).c_str(), JsonString(FourCCText(h.compression)).c_str(), h.width,
                h.height, h.bitCount);
    std::printf(
        " \"frameRate\": %.6g, \"rate\": %u, \"scale\": %u, \"frames\": %zu, "
        "\"announcedFrames\": %llu, \"durationSeconds\": %.6g,\n",
        fps, avi.rate, avi.scale, avi.frames.size(),
        static_cast<unsigned long long>(avi.announcedFrames), seconds);
    if (drk1) {
      std::printf(
          " \"streamFlags\": {\"value\": %u, \"codedFrames\": %s, \"packedBuffer\": %s, "
          "\"mirror\": %s, \"rowsInDecodeOrder\": %s, \"chromaDisabled\": %s},\n",
          flags, coded ? "true" : "false", buffer ? "true" : "false", mirror ? "true" : "false",
          decodeOrder ? "true" : "false", grey ? "true" : "false");
    } else {
      std::printf(" \"streamFlags\": null,\n");
    }
    std::printf(" \"frameModes\": [");
    bool firstMode = true;
    for (const auto& [key, count] : modes) {
      std::printf("%s{\"mode\": %u, \"name\": %s, \"splitFields\": %s, \"count\": %llu}",
                  firstMode ? "" : ", ", key.mode, JsonString(ModeName(key.mode)).c_str(),
                  key.split ? "true" : "false", static_cast<unsigned long long>(count));
      firstMode = false;
    }
    std::printf(
        "],\n \"unreadableFrameHeaders\": %llu, \"dataRateBitsPerSecond\": %.0f, "
        "\"averageFrameBytes\": %llu, \"largestFrameBytes\": %llu,\n",
        static_cast<unsigned long long>(unreadable), bitsPerSecond,
        static_cast<unsigned long long>(average), static_cast<unsigned long long>(largest));
    std::printf(" \"index\": %s, \"openDml\": %s, \"damage\": %s}\n", JsonString(index).c_str(),
                avi.openDml ? "true" : "false",
                avi.damage.empty() ? "null" : JsonString(avi.damage).c_str());
  } else {
    std::printf("File:          %s\n", path.c_str());
    std::printf("Video:         %s, %d x %d, %d bits, %.6g frames/s (%u/%u), %zu frames, %.2f s\n",
                FourCCText(h.compression).c_str(), h.width, h.height, h.bitCount, fps, avi.rate,
                avi.scale, avi.frames.size(), seconds);
    if (drk1) {
      std::printf(
          "Stream flags:  0x%08X: %s; %s; %s; %s%s\n", flags,
          coded ? "coded frames" : "no coded frames", mirror ? "mirrored" : "not mirrored",
          decodeOrder ? "rows in decode order (top-down)" : "first row written last (bottom-up)",
          grey ? "chroma disabled" : "chroma enabled", buffer ? "; 4:1:1 buffer" : "");
      std::printf("Frame modes:  ");
      for (const auto& [key, count] : modes) {
        std::printf(" mode %u (%s%s): %llu;", key.mode, ModeName(key.mode),
                    key.split ? ", two fields" : "", static_cast<unsigned long long>(count));
      }
      if (unreadable) {
        std::printf(" without a header: %llu;", static_cast<unsigned long long>(unreadable));
      }
      std::printf("\n");
    }
    std::printf("Data rate:     %.1f kbit/s (average frame %llu bytes, largest %llu bytes)\n",
                bitsPerSecond / 1000, static_cast<unsigned long long>(average),
                static_cast<unsigned long long>(largest));
    std::printf("Index:         %s%s\n", index, avi.openDml ? " (OpenDML file)" : "");
  }
  if (!avi.damage.empty()) return Fail(path, avi.damage);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// convert

enum class Sink { kY4m, kAvi, kPng };

struct ConvertOptions {
  std::string input;
  std::string output;
  std::string format;
  std::string size;
  std::string frames;
  std::string registry;
  bool quiet = false;
};

// The output record for `format` at `width` x `height`, as the codec is asked for it.
void MakeOutputRecord(const OutputFormat& format, int width, int height, FormatRecord* record) {
  *record = FormatRecord{};
  drkabi::BITMAPINFOHEADER& h = record->header;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = format.bitCount;
  h.biCompression = format.compression;
  h.biSizeImage = static_cast<std::uint32_t>(CodecFrameBytes(format, width, height));
  if (format.compression == 3) {
    const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(record->extra, masks, sizeof masks);
  }
}

struct Decoding {
  const OutputFormat* format = nullptr;
  FormatRecord output;
  std::string refusal;  // empty when the codec took the format
};

// Asks the codec for `format`: query, the palette for 8 bits, begin.
bool BeginWith(CodecHost& codec, FormatRecord& input, const OutputFormat& format, int width,
               int height, Decoding* decoding) {
  decoding->format = &format;
  MakeOutputRecord(format, width, height, &decoding->output);
  const std::string name = std::string("the codec refuses the output format ") + format.name;
  long result = codec.Query(&input, &decoding->output);
  if (result != drk::msg::kIcErrOk) {
    decoding->refusal = name + " (ICM_DECOMPRESS_QUERY: " + IcmResultText(result) + ")";
    return false;
  }
  if (format.bitCount == 8) {
    result = codec.GetPalette(&input, &decoding->output);
    if (result != drk::msg::kIcErrOk) {
      decoding->refusal = name + " (ICM_DECOMPRESS_GET_PALETTE: " + IcmResultText(result) + ")";
      return false;
    }
  }
  result = codec.Begin(&input, &decoding->output);
  if (result != drk::msg::kIcErrOk) {
    decoding->refusal = name + " (ICM_DECOMPRESS_BEGIN: " + IcmResultText(result) + ")";
    return false;
  }
  return true;
}

// Where the decoded frames go.
class FrameSink {
 public:
  FrameSink(Sink kind, std::string path, const OutputFormat& format, int width, int height,
            const AviFile& avi, const std::uint8_t* palette)
      : kind_(kind),
        path_(std::move(path)),
        format_(format),
        width_(width),
        height_(height),
        avi_(avi),
        palette_(palette) {}

  bool Open(std::string* error) {
    if (kind_ == Sink::kY4m) {
      Y4mHeader y;
      y.width = width_;
      y.height = height_;
      y.rateNum = avi_.rate ? avi_.rate : 25;
      y.rateDen = avi_.rate ? std::max<std::uint32_t>(avi_.scale, 1) : 1;
      y.chroma = format_.layout == Layout::kPacked422 ? Y4mChroma::k422 : Y4mChroma::k420;
      y.chromaText = format_.layout == Layout::kPacked422 ? "422" : "420jpeg";
      planes_.resize(Y4mFrameBytes(y));
      return y4m_.Open(path_, y, error);
    }
    if (kind_ == Sink::kAvi) {
      AviWriterOptions options;
      const bool rgb = format_.layout == Layout::kRgb;
      BitmapHeader h;
      h.width = width_;
      h.height = height_;
      h.bitCount = format_.bitCount;
      h.compression = format_.compression;
      h.sizeImage = static_cast<std::uint32_t>(rgb ? DibRowBytes(format_, width_) *
                                                         static_cast<std::size_t>(height_)
                                                   : CodecFrameBytes(format_, width_, height_));
      const std::size_t extra = format_.bitCount == 8 ? 1024 : format_.compression == 3 ? 12 : 0;
      if (format_.bitCount == 8) h.clrUsed = 256;
      options.format.resize(kBitmapHeaderBytes + extra);
      PutBitmapHeader(h, options.format.data());
      if (format_.bitCount == 8) {
        std::memcpy(options.format.data() + kBitmapHeaderBytes, palette_, 1024);
      } else if (format_.compression == 3) {
        const std::uint8_t masks[12] = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
        std::memcpy(options.format.data() + kBitmapHeaderBytes, masks, sizeof masks);
      }
      options.handler = rgb ? 0 : format_.compression;
      options.rate = avi_.rate ? avi_.rate : 25;
      options.scale = avi_.rate ? std::max<std::uint32_t>(avi_.scale, 1) : 1;
      options.compressed = false;
      if (const char* limit = std::getenv("DRKPLAY_RIFF_LIMIT")) {
        options.riffLimit = std::max<std::uint64_t>(std::strtoull(limit, nullptr, 10), 4096);
      }
      dib_.resize(h.sizeImage);
      return avi_writer_.Open(path_, options, error);
    }
    rgb_.resize(3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    return true;
  }

  // `frame` is in the codec's layout with its top row first.
  bool Write(std::uint64_t number, const std::uint8_t* frame, std::string* error) {
    const std::size_t w = static_cast<std::size_t>(width_);
    const std::size_t h = static_cast<std::size_t>(height_);
    if (kind_ == Sink::kY4m) {
      if (format_.layout == Layout::kPacked422) {
        PackedToPlanar422(frame, format_.uyvy, width_, height_, planes_.data());
      } else {
        const std::size_t c = (w / 2) * (h / 2);
        std::memcpy(planes_.data(), frame, w * h);
        const std::uint8_t* first = frame + w * h;
        const std::uint8_t* u = format_.vFirst ? first + c : first;
        const std::uint8_t* v = format_.vFirst ? first : first + c;
        std::memcpy(planes_.data() + w * h, u, c);
        std::memcpy(planes_.data() + w * h + c, v, c);
      }
      return y4m_.WriteFrame(planes_.data(), planes_.size(), error);
    }
    if (kind_ == Sink::kAvi) {
      if (format_.layout != Layout::kRgb) {
        return avi_writer_.WriteFrame(frame, CodecFrameBytes(format_, width_, height_), true,
                                      error);
      }
      // A BI_RGB bitmap of positive height: bottom row first, rows padded to 4 bytes.
      const std::size_t rowBytes = format_.bitCount / 8 * w;
      const std::size_t dibRow = DibRowBytes(format_, width_);
      std::fill(dib_.begin(), dib_.end(), 0);
      for (std::size_t r = 0; r < h; ++r) {
        std::memcpy(dib_.data() + (h - 1 - r) * dibRow, frame + r * rowBytes, rowBytes);
      }
      return avi_writer_.WriteFrame(dib_.data(), dib_.size(), true, error);
    }
    const std::string name = FrameFileName(path_, number);
    if (format_.bitCount == 8 && format_.layout == Layout::kRgb) {
      return WritePng(name, width_, height_, frame, palette_, error) || Named(name, error);
    }
    FrameToRgb(format_, width_, height_, frame, palette_, rgb_.data());
    return WritePng(name, width_, height_, rgb_.data(), nullptr, error) || Named(name, error);
  }

  bool Finish(std::string* error) {
    if (kind_ == Sink::kY4m) return y4m_.Finish(error);
    if (kind_ == Sink::kAvi) return avi_writer_.Finish(error);
    return true;
  }

 private:
  static bool Named(const std::string& name, std::string* error) {
    *error = name + ": " + *error;
    return false;
  }

  Sink kind_;
  std::string path_;
  const OutputFormat& format_;
  int width_;
  int height_;
  const AviFile& avi_;
  const std::uint8_t* palette_;
  Y4mWriter y4m_;
  AviWriter avi_writer_;
  std::vector<std::uint8_t> planes_;
  std::vector<std::uint8_t> dib_;
  std::vector<std::uint8_t> rgb_;
};

int RunConvert(const ConvertOptions& o) {
  // The output's form decides what is allowed; usage errors come before any file is read.
  Sink sink;
  std::string outPath = o.output;
  if (o.output == "-" || EndsWith(o.output, ".y4m")) {
    sink = Sink::kY4m;
  } else if (EndsWith(o.output, ".avi")) {
    sink = Sink::kAvi;
  } else if (IsFramePattern(o.output) && EndsWith(o.output, ".png")) {
    sink = Sink::kPng;
  } else {
    return UsageFail("cannot tell the output form from \"" + o.output +
                     "\": give a .y4m or .avi name, a pattern such as frame%05d.png, or - for "
                     "YUV4MPEG2 on standard output");
  }
  const OutputFormat* chosen = nullptr;
  if (!o.format.empty()) {
    chosen = FindOutputFormat(o.format);
    if (chosen == nullptr) return UsageFail("unknown --format \"" + o.format + "\"");
    if (sink == Sink::kY4m && chosen->layout == Layout::kRgb) {
      return UsageFail(std::string("YUV4MPEG2 holds YUV pictures only; --format ") + chosen->name +
                       " is RGB (use .avi or PNG frames, or a YUV format)");
    }
    if (sink == Sink::kY4m && chosen->layout == Layout::kPlanar410) {
      return UsageFail("YUV4MPEG2 has no 4:1:0 form for --format yvu9 (use .avi)");
    }
  }
  int outWidth = 0, outHeight = 0;
  if (!o.size.empty()) {
    if (!ParseSize(o.size, &outWidth, &outHeight)) {
      return UsageFail("--size \"" + o.size + "\" is not WIDTHxHEIGHT");
    }
    if (sink == Sink::kY4m || (chosen != nullptr && chosen->layout != Layout::kRgb)) {
      return UsageFail("--size makes smaller RGB pictures only; choose an RGB --format");
    }
  }
  std::uint64_t first = 0, last = UINT64_MAX;
  if (!o.frames.empty() && !ParseFrameRange(o.frames, &first, &last)) {
    return UsageFail("--frames \"" + o.frames + "\" is not A-B (frame numbers from 0)");
  }

  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  const std::uint32_t kind = UpperFourCC(avi.header.compression);
  if (kind != kDrk1 && kind != kYuy2) {
    return Fail(o.input,
                "the video is " + FourCCText(avi.header.compression) + ", not DRK1 or YUY2");
  }
  if (avi.frames.empty()) {
    return Fail(o.input, avi.damage.empty() ? "the video stream has no frames" : avi.damage);
  }
  if (first >= avi.frames.size()) {
    return Fail(o.input, "--frames starts at " + std::to_string(first) + " but the video has " +
                             std::to_string(avi.frames.size()) + " frames");
  }
  last = std::min<std::uint64_t>(last, avi.frames.size() - 1);
  const int width = avi.header.width;
  const int height = std::abs(avi.header.height);
  if (outWidth == 0) {
    outWidth = width;
    outHeight = height;
  }

  SetRegistry(o.registry);
  setenv("DRKPLAY_SCREEN_BITS", "24", 1);
  CodecHost codec;
  if (!codec.Open(kind, &error)) return Fail(o.input, error);
  FormatRecord input;
  std::memcpy(&input.header, avi.format.data(), kBitmapHeaderBytes);
  input.header.biSize = 40;

  // The format: the one asked for, YUY2 for YUV4MPEG2, or the codec's own proposal.
  if (chosen == nullptr && sink == Sink::kY4m) chosen = FindOutputFormat("yuy2");
  if (chosen == nullptr) {
    FormatRecord proposal;
    const long needed = codec.ProposeFormat(&input, nullptr);
    const long result = needed > 0 && needed <= static_cast<long>(sizeof proposal)
                            ? codec.ProposeFormat(&input, &proposal)
                            : needed;
    if (result != drk::msg::kIcErrOk) {
      return Fail(o.input, "the codec proposes no output format (ICM_DECOMPRESS_GET_FORMAT: " +
                               IcmResultText(result) + ")");
    }
    chosen = FindOutputFormat(proposal.header.biCompression, proposal.header.biBitCount);
    if (chosen == nullptr) {
      return Fail(o.input, "the codec proposes the output format " +
                               FourCCText(proposal.header.biCompression) + " at " +
                               std::to_string(proposal.header.biBitCount) +
                               " bits, which drkplay cannot store");
    }
  }
  if ((sink == Sink::kY4m || chosen->layout == Layout::kPlanar420) &&
      (outWidth % 2 != 0 || (chosen->layout == Layout::kPlanar420 && outHeight % 2 != 0))) {
    return Fail(o.input, std::string("the picture size ") + std::to_string(outWidth) + " x " +
                             std::to_string(outHeight) + " does not halve evenly for " +
                             chosen->name);
  }
  if (chosen->layout == Layout::kPlanar410 && (outWidth % 4 != 0 || outHeight % 4 != 0)) {
    return Fail(o.input, "the picture size is not a multiple of 4 for yvu9");
  }

  Decoding decoding;
  std::vector<std::uint8_t> codecFrame;
  std::vector<std::uint8_t> data;
  // The first frame is decoded as part of taking the format: a codec that begins but cannot
  // produce the format refuses it there.
  long firstResult = drk::msg::kIcErrOk;
  auto start = [&](const OutputFormat& format) {
    if (!BeginWith(codec, input, format, outWidth, outHeight, &decoding)) return false;
    codecFrame.assign(CodecFrameBytes(format, outWidth, outHeight), 0);
    if (!ReadAviFrame(file.get(), avi.frames[first], &data)) return true;  // reported below
    input.header.biSizeImage = static_cast<std::uint32_t>(data.size());
    firstResult = codec.Decompress(&input, data.data(), &decoding.output, codecFrame.data());
    if (firstResult == drk::msg::kIcErrUnsupported || firstResult == drk::msg::kIcErrBadFormat) {
      decoding.refusal = std::string("the codec refuses the output format ") + format.name +
                         " (ICM_DECOMPRESS: " + IcmResultText(firstResult) + ")";
      codec.End();
      return false;
    }
    return true;
  };
  if (!start(*chosen)) {
    // PNG frames are RGB whatever the codec gives; without a --format they may come from YUY2.
    if (sink == Sink::kPng && o.format.empty() && outWidth == width && outHeight == height) {
      if (!o.quiet) {
        std::fprintf(stderr, "drkplay: %s: %s; decoding to yuy2 for the PNG frames\n",
                     o.input.c_str(), decoding.refusal.c_str());
      }
      chosen = FindOutputFormat("yuy2");
      if (!start(*chosen)) return Fail(o.input, decoding.refusal);
    } else {
      return Fail(o.input, decoding.refusal);
    }
  }
  const OutputFormat& format = *decoding.format;

  FrameSink out(
      sink, outPath, format, outWidth, outHeight, avi,
      format.bitCount == 8 && format.layout == Layout::kRgb ? decoding.output.extra : nullptr);
  if (!out.Open(&error)) return Fail(o.output, error);

  const bool drk1 = kind == kDrk1;
  const bool decodeOrder =
      (static_cast<std::uint32_t>(avi.header.xPelsPerMeter) & StreamFlag::RowsInDecodeOrder) != 0;
  std::vector<std::uint8_t> picture(codecFrame.size(), 0);
  Progress progress(o.quiet, last - first + 1);
  std::string frameProblem;
  std::uint64_t written = 0;
  for (std::uint64_t i = first; i <= last; ++i) {
    long result = firstResult;
    if (i != first) {
      if (!ReadAviFrame(file.get(), avi.frames[i], &data)) {
        frameProblem = "frame " + std::to_string(i) + " cannot be read";
        break;
      }
      input.header.biSizeImage = static_cast<std::uint32_t>(data.size());
      result = codec.Decompress(&input, data.data(), &decoding.output, codecFrame.data());
    } else if (data.size() != avi.frames[i].size) {
      frameProblem = "frame " + std::to_string(i) + " cannot be read";
      break;
    }
    if (result != drk::msg::kIcErrOk) {
      frameProblem = "frame " + std::to_string(i) +
                     ": the codec cannot decode it (ICM_DECOMPRESS: " + IcmResultText(result) + ")";
      break;
    }
    // Frames the codec leaves untouched (empty, or a header it skips) repeat the last picture.
    FrameHeader header{};
    bool drawn = true;
    bool coded = false;
    if (drk1) {
      drawn = ReadFrameHeader(data.data(), data.size(), &header) &&
              IsValidFrameHeader(header, width, height);
      coded = (header.flags & FrameFlag::Coded) != 0;
    } else {
      drawn = !data.empty();
    }
    if (drawn) {
      picture = codecFrame;
      if (!CodecWritesTopRowFirst(format.layout, coded, decodeOrder)) {
        FlipFrame(format, outWidth, outHeight, picture.data());
      }
    }
    if (!out.Write(i, picture.data(), &error)) {
      progress.Done();
      return Fail(sink == Sink::kPng ? o.input : o.output, error);
    }
    ++written;
    progress.Update(i - first + 1);
  }
  progress.Done();
  codec.End();
  codec.Close();
  if (written == 0) return Fail(o.input, frameProblem);
  if (!out.Finish(&error)) return Fail(o.output, error);
  if (!o.quiet && o.output != "-") {
    std::fprintf(stderr, "drkplay: wrote %llu frames (%s, %d x %d) to %s\n",
                 static_cast<unsigned long long>(written), format.name, outWidth, outHeight,
                 o.output.c_str());
  }
  if (!frameProblem.empty()) {
    return Fail(o.input, frameProblem + "; the " + std::to_string(written) +
                             " frames before it were written");
  }
  if (!avi.damage.empty()) return Fail(o.input, avi.damage);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// encode

struct EncodeCommand {
  std::string input;
  std::string output;
  int precision = 7;
  bool split = false;
  bool packed411 = false;
  bool yuy2 = false;
  bool mirror = false;
  bool topDown = false;
  bool demo = false;
  std::string demoSize = "320x240";
  int demoFrames = 50;
  std::string registry;
  bool quiet = false;
};

// A source of YUY2 pictures, top row first.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // False at the end; `error` names a problem, empty at a clean end.
  virtual bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) = 0;
  int width = 0;
  int height = 0;
  std::uint32_t rate = 25;
  std::uint32_t scale = 1;
  std::uint64_t frames = 0;  // 0 when unknown
};

class Y4mSource : public PictureSource {
 public:
  bool Open(const std::string& path, std::string* error) {
    file_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      *error = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    if (path != "-") owned_.reset(file_);
    if (!ReadY4mHeader(file_, &header_, error)) return false;
    if (header_.chroma != Y4mChroma::k422) {
      *error = "the YUV4MPEG2 chroma is C" + header_.chromaText +
               "; drkplay encodes 4:2:2 (C422) pictures";
      return false;
    }
    if (header_.width % 2 != 0) {
      *error = "the YUV4MPEG2 width " + std::to_string(header_.width) + " is odd";
      return false;
    }
    width = header_.width;
    height = header_.height;
    rate = header_.rateNum;
    scale = header_.rateDen;
    return true;
  }
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override {
    if (!ReadY4mFrame(file_, header_, &planes_, error)) return false;
    yuy2->resize(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Planar422ToYuy2(planes_.data(), width, height, yuy2->data());
    return true;
  }

 private:
  std::FILE* file_ = nullptr;
  FilePtr owned_;
  Y4mHeader header_;
  std::vector<std::uint8_t> planes_;
};

class Yuy2AviSource : public PictureSource {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (!ReadAvi(path, &avi_, &file_, error)) return false;
    if (UpperFourCC(avi_.header.compression) != kYuy2) {
      *error = "the video is " + FourCCText(avi_.header.compression) +
               "; drkplay encodes YUV4MPEG2 4:2:2 or uncompressed YUY2 AVIs";
      return false;
    }
    width = avi_.header.width;
    height = std::abs(avi_.header.height);
    rate = avi_.rate ? avi_.rate : 25;
    scale = avi_.rate ? std::max<std::uint32_t>(avi_.scale, 1) : 1;
    frames = avi_.frames.size();
    damage = avi_.damage;
    return true;
  }
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override {
    error->clear();
    if (next_ >= avi_.frames.size()) return false;
    const std::size_t need = 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const AviFrame& frame = avi_.frames[next_];
    if (frame.size < need || !ReadAviFrame(file_.get(), frame, yuy2)) {
      *error = "frame " + std::to_string(next_) + " holds " + std::to_string(frame.size) +
               " bytes, fewer than a YUY2 picture of " + std::to_string(need);
      return false;
    }
    yuy2->resize(need);
    ++next_;
    return true;
  }
  std::string damage;

 private:
  AviFile avi_;
  FilePtr file_;
  std::size_t next_ = 0;
};

// A slow pan and zoom across a photograph: the demonstration source.
class DemoSource : public PictureSource {
 public:
  bool Open(const std::string& photo, int w, int h, int count, std::string* error) {
    if (!ReadPng(photo, &photoWidth_, &photoHeight_, &rgb_, error)) return false;
    width = w;
    height = h;
    frames = static_cast<std::uint64_t>(count);
    return true;
  }
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override {
    error->clear();
    if (index_ >= frames) return false;
    const double s = frames > 1 ? static_cast<double>(index_) / static_cast<double>(frames - 1) : 0;
    // The window keeps the output's shape, shrinks by a quarter and travels left to right.
    const double aspect = static_cast<double>(width) / height;
    double cropW = photoWidth_, cropH = photoWidth_ / aspect;
    if (cropH > photoHeight_) {
      cropH = photoHeight_;
      cropW = cropH * aspect;
    }
    const double zoom = 0.85 / (1.0 + 0.25 * s);
    cropW *= zoom;
    cropH *= zoom;
    const double left = s * (photoWidth_ - cropW);
    const double top = (photoHeight_ - cropH) * (0.3 + 0.4 * s);
    yuy2->resize(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
      std::uint8_t* row = yuy2->data() + 2 * static_cast<std::size_t>(width) * r;
      for (int x = 0; x < width; x += 2) {
        int y[2], u = 0, v = 0;
        for (int k = 0; k < 2; ++k) {
          std::uint8_t c[3];
          Sample(left + (x + k + 0.5) * cropW / width, top + (r + 0.5) * cropH / height, c);
          int yy, uu, vv;
          RgbToYuv(c[0], c[1], c[2], &yy, &uu, &vv);
          y[k] = yy;
          u += uu;
          v += vv;
        }
        row[2 * x] = static_cast<std::uint8_t>(y[0]);
        row[2 * x + 1] = static_cast<std::uint8_t>(u / 2);
        row[2 * x + 2] = static_cast<std::uint8_t>(y[1]);
        row[2 * x + 3] = static_cast<std::uint8_t>(v / 2);
      }
    }
    ++index_;
    return true;
  }

 private:
  // Bilinear sample of the photograph at (fx, fy) in pixels.
  void Sample(double fx, double fy, std::uint8_t* out) const {
    fx = std::clamp(fx - 0.5, 0.0, photoWidth_ - 1.0);
    fy = std::clamp(fy - 0.5, 0.0, photoHeight_ - 1.0);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, photoWidth_ - 1), y1 = std::min(y0 + 1, photoHeight_ - 1);
    const double ax = fx - x0, ay = fy - y0;
    for (int c = 0; c < 3; ++c) {
      auto at = [&](int px, int py) {
        return rgb_[3 * (static_cast<std::size_t>(py) * photoWidth_ + px) + c];
      };
      const double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
      const double bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
      out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
    }
  }

  int photoWidth_ = 0;
  int photoHeight_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t index_ = 0;
};

int RunEncode(const EncodeCommand& c) {
  if (!EndsWith(c.output, ".avi")) return UsageFail("encode writes an .avi file, not " + c.output);
  if (c.precision < 5 || c.precision > 7) return UsageFail("--precision is 5, 6 or 7");
  SetRegistry(c.registry);
  std::string error;
  std::unique_ptr<PictureSource> source;
  std::string damage;
  if (c.demo) {
    int w = 0, h = 0;
    if (!ParseSize(c.demoSize, &w, &h) || w % 2 != 0) {
      return UsageFail("--demo-size \"" + c.demoSize + "\" is not an even WIDTHxHEIGHT");
    }
    if (c.demoFrames < 1) return UsageFail("--demo-frames must be at least 1");
    auto demo = std::make_unique<DemoSource>();
    if (!demo->Open(c.input, w, h, c.demoFrames, &error)) return Fail(c.input, error);
    source = std::move(demo);
  } else if (EndsWith(c.input, ".avi")) {
    auto avi = std::make_unique<Yuy2AviSource>();
    if (!avi->Open(c.input, &error)) return Fail(c.input, error);
    damage = avi->damage;
    source = std::move(avi);
  } else if (EndsWith(c.input, ".y4m") || c.input == "-") {
    auto y4m = std::make_unique<Y4mSource>();
    if (!y4m->Open(c.input, &error)) return Fail(c.input, error);
    source = std::move(y4m);
  } else {
    return UsageFail("cannot tell the input form from \"" + c.input +
                     "\": give a .y4m file, - for YUV4MPEG2 on standard input, or a YUY2 .avi");
  }
  const int width = source->width;
  const int height = source->height;
  if (width < static_cast<int>(kMinFrameWidth) || width > static_cast<int>(kMaxFrameWidth) ||
      height > static_cast<int>(kMaxFrameHeight)) {
    return Fail(c.input, "the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + "; DRK1 holds 4 x 1 to 1280 x 1024");
  }
  if (c.split && height < 2) return Fail(c.input, "two fields need a height of at least 2");

  EncodeOptions options;
  options.mode = c.packed411 ? 1 : c.yuy2 ? 2 : c.precision;
  options.splitFields = c.split;
  std::uint32_t flags = 0;
  if (options.mode >= 5) flags |= StreamFlag::CodedFrames;
  if (options.mode == 1) flags |= StreamFlag::IntermediateBuffer;
  if (c.mirror) flags |= StreamFlag::Mirror;
  if (c.topDown) flags |= StreamFlag::RowsInDecodeOrder;

  BitmapHeader header;
  header.width = width;
  header.height = height;
  header.bitCount = 16;
  header.compression = kDrk1;
  header.xPelsPerMeter = static_cast<std::int32_t>(flags);
  AviWriterOptions writerOptions;
  writerOptions.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(header, writerOptions.format.data());
  writerOptions.handler = kDrk1;
  writerOptions.rate = source->rate;
  writerOptions.scale = source->scale;
  writerOptions.compressed = true;
  if (const char* limit = std::getenv("DRKPLAY_RIFF_LIMIT")) {
    writerOptions.riffLimit = std::max<std::uint64_t>(std::strtoull(limit, nullptr, 10), 4096);
  }
  AviWriter writer;
  if (!writer.Open(c.output, writerOptions, &error)) return Fail(c.output, error);
  std::vector<std::uint8_t> picture, frame;
  Progress progress(c.quiet || source->frames == 0, source->frames);
  std::uint32_t largest = 0;
  for (;;) {
    if (!source->Next(&picture, &error)) {
      if (!error.empty()) {
        progress.Done();
        return Fail(c.input, error);
      }
      break;
    }
    if (!EncodeFrame(picture.data(), width, height, options, &frame, nullptr, &error)) {
      progress.Done();
      return Fail(c.input, "frame " + std::to_string(writer.FramesWritten()) + ": " + error);
    }
    largest = std::max(largest, static_cast<std::uint32_t>(frame.size()));
    if (!writer.WriteFrame(frame.data(), frame.size(), true, &error)) {
      progress.Done();
      return Fail(c.output, error);
    }
    progress.Update(writer.FramesWritten());
  }
  progress.Done();
  if (writer.FramesWritten() == 0) return Fail(c.input, "there are no frames to encode");
  header.sizeImage = largest;
  PutBitmapHeader(header, writerOptions.format.data());
  if (!writer.UpdateFormat(writerOptions.format, &error) || !writer.Finish(&error)) {
    return Fail(c.output, error);
  }
  if (!c.quiet) {
    std::fprintf(stderr, "drkplay: wrote %llu DRK1 frames (%d x %d, %s) to %s\n",
                 static_cast<unsigned long long>(writer.FramesWritten()), width, height,
                 options.mode == 1   ? "packed 4:1:1"
                 : options.mode == 2 ? "YUY2 payload"
                                     : ("coded, precision " + std::to_string(options.mode)).c_str(),
                 c.output.c_str());
  }
  if (!damage.empty()) return Fail(c.input, damage);
  return 0;
}

}  // namespace
}  // namespace drk::tool

int main(int argc, char** argv) {
  using namespace drk::tool;
  CLI::App app{"drkplay: converts DRK1 captures (AVI in and out) through the DrkPlay1 codec"};
  app.require_subcommand(1, 1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("drkplay: ") + e.what() + " (see --help)\n";
  });

  std::string infoFile, infoRegistry;
  bool infoJson = false;
  CLI::App* info = app.add_subcommand("info", "Describe the video stream of a DRK1 AVI");
  info->add_option("FILE", infoFile, "The AVI file")->required();
  info->add_flag("--json", infoJson, "Print JSON for scripts");
  info->add_option("--registry", infoRegistry, "A .reg file with the codec's settings");

  ConvertOptions convert;
  CLI::App* conv = app.add_subcommand("convert", "Decode a DRK1 AVI through the codec");
  conv->add_option("FILE", convert.input, "The AVI file")->required();
  conv->add_option("-o,--output", convert.output,
                   "OUT.y4m, OUT.avi, a pattern such as frame%05d.png, or - for YUV4MPEG2 on "
                   "standard output")
      ->required();
  std::vector<std::string> names;
  for (const OutputFormat& f : OutputFormats()) names.emplace_back(f.name);
  conv->add_option("--format", convert.format,
                   "Output format (default: the codec's proposal for a 24-bit screen; yuy2 for "
                   "YUV4MPEG2)")
      ->check(CLI::IsMember(names));
  conv->add_option("--size", convert.size, "WIDTHxHEIGHT of a smaller RGB output");
  conv->add_option("--frames", convert.frames, "A-B: decode frames A to B only (from 0)");
  conv->add_flag("-q,--quiet", convert.quiet, "No progress line or summary");
  conv->add_option("--registry", convert.registry, "A .reg file with the codec's settings");

  EncodeCommand encode;
  CLI::App* enc = app.add_subcommand("encode", "Write a DRK1 AVI from YUV4MPEG2 4:2:2 or YUY2 AVI");
  enc->add_option("IN", encode.input, "IN.y4m (C422), - for standard input, or a YUY2 .avi")
      ->required();
  enc->add_option("-o,--output", encode.output, "OUT.avi")->required();
  enc->add_option("--precision", encode.precision, "Coded frames at precision 5, 6 or 7")
      ->check(CLI::IsMember({5, 6, 7}));
  auto* packed = enc->add_flag("--packed411", encode.packed411, "Packed 4:1:1 payloads");
  auto* yuy2 = enc->add_flag("--yuy2", encode.yuy2, "Uncoded YUY2 payloads");
  packed->excludes(yuy2);
  enc->add_flag("--split", encode.split, "Send each picture as two fields");
  enc->add_flag("--mirror", encode.mirror, "Mark the stream to be shown mirrored");
  enc->add_flag("--top-down", encode.topDown,
                "Mark coded rows to be written in decode order (flag 0x40)");
  enc->add_flag("--demo", encode.demo, "")->group("");
  enc->add_option("--demo-size", encode.demoSize, "")->group("");
  enc->add_option("--demo-frames", encode.demoFrames, "")->group("");
  enc->add_flag("-q,--quiet", encode.quiet, "No progress line or summary");
  enc->add_option("--registry", encode.registry, "A .reg file with the codec's settings");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (*info) {
    SetRegistry(infoRegistry);
    return RunInfo(infoFile, infoJson);
  }
  if (*conv) return RunConvert(convert);
  return RunEncode(encode);
}
