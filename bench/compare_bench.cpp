// SPDX-License-Identifier: BSD-2-Clause
// Side by side in one run, single thread, on one 1280 x 1024 photograph (coffee.png scaled up,
// with luma noise): FFmpeg's huffyuv decoder (left prediction, YUV422P, the packet encoded once by
// FFmpeg's own encoder) against our decoders to YUY2 and 32-bit RGB at precisions 5, 6 and 7;
// libyuv's conversions from YUY2 against our converters; our packed copies against memcpy. Each
// reference records its time per frame as it runs, and the routines measured after it report
// their own time as a percentage of it ("pct_huffyuv", "pct_libyuv", "pct_memcpy", "pct_memset"
// for the outputs without a peer; for libyuv the
// fastest of its routes to that output). Run the whole program, or filters that keep the
// references: a percentage is left out when its reference did not run first.
//
// The codec writes an RGB bitmap bottom-up (its last row first in memory), as ICM_DECOMPRESS of a
// bottom-up bitmap does: the RGB groups have a bottom-up twin ("rgb32 bottom-up"), libyuv and our
// rows each writing the picture's first row last, and ICM_DECOMPRESS reports against both
// ("pct_libyuv" top-down, "pct_libyuv_bottom_up"). libyuv runs at the process's level: its rows
// above the level DRKPLAY_CPU caps the codec at are masked, so that a capped run stands for a
// processor of that level; the context printed before the results names both.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_frames.h"
#include "convert/kernels.h"
#include "convert/packed.h"
#include "convert/planar.h"
#include "convert/rgb.h"
#include "decode/decode_kernels.h"
#include "decode/decode_rgb.h"
#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "driver/instance.h"
#include "encode/encoder.h"
#include "formats/fourcc.h"
#include "palette/palette.h"
#include "platform/level_tables.h"
#include "platform/records.h"
#include "tests/support/bitmap_header.h"

namespace drk {
namespace {

using bench::kHeight;
using bench::kWidth;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
constexpr std::size_t kYuy2Bytes = 2 * kPixels;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

using bench::Picture;

using bench::Frame;

// ---- References and percentages -----------------------------------------------------------

// Seconds per frame of each reference benchmark, by group ("huffyuv", "memcpy", "libyuv rgb24")
// and then by benchmark name. Google Benchmark runs a function several times while it settles the
// iteration count; the last run, the one it reports, overwrites the earlier ones.
std::map<std::string, std::map<std::string, double>>& References() {
  static std::map<std::string, std::map<std::string, double>> references;
  return references;
}

// Runs the timed loop and returns the wall time per iteration, as Google Benchmark's "Time".
template <typename Body>
double TimedLoop(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void Record(const std::string& group, const std::string& name, double seconds) {
  References()[group][name] = seconds;
}

// Sets `counter` to 100 x seconds / (the fastest reference of `group`), when one has run.
void Compare(benchmark::State& state, const char* counter, const std::string& group,
             double seconds) {
  const auto found = References().find(group);
  if (found == References().end() || found->second.empty()) return;
  double best = 0;
  for (const auto& [name, time] : found->second) {
    if (best == 0 || time < best) best = time;
  }
  if (best > 0) state.counters[counter] = 100.0 * seconds / best;
}

// ---- Tables --------------------------------------------------------------------------------

struct Tables {
  std::vector<std::uint16_t> rgb16 = std::vector<std::uint16_t>(65536);
  std::unique_ptr<PackedRgbTables> packed = std::make_unique<PackedRgbTables>();
  std::vector<std::uint16_t> grey16 = std::vector<std::uint16_t>(256);
  std::vector<std::uint32_t> packedGrey = std::vector<std::uint32_t>(256);
  Tables() {
    static const std::uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    BuildRgb16Table(masks565, false, rgb16.data());
    BuildPackedRgbTable(false, packed.get());
    BuildRgb16GreyTable(masks565, grey16.data());
    BuildPackedGreyTable(packedGrey.data());
  }
};
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}
const ConversionTables* Rgb16Block() {
  return reinterpret_cast<const ConversionTables*>(TheTables().rgb16.data());
}
const ConversionTables* PackedBlock() {
  return reinterpret_cast<const ConversionTables*>(TheTables().packed.get());
}
const ConversionTables* Grey16Block() {
  return reinterpret_cast<const ConversionTables*>(TheTables().grey16.data());
}
const ConversionTables* PackedGreyBlock() {
  return reinterpret_cast<const ConversionTables*>(TheTables().packedGrey.data());
}

const DecodeTables& DecodeTablesFor(std::uint32_t outputMode, std::uint32_t precision) {
  static std::unique_ptr<DecodeTables> tables[kOutputModeCount][8];
  std::unique_ptr<DecodeTables>& slot = tables[outputMode][precision];
  if (!slot) {
    slot = std::make_unique<DecodeTables>();  // zero-filled
    FillDecodeTables(slot.get(), precision, outputMode);
  }
  return *slot;
}

// ---- FFmpeg huffyuv ------------------------------------------------------------------------

// The picture as one huffyuv packet (FFmpeg's encoder, YUV422P, its default left prediction) and
// a single-threaded decoder opened with the encoder's extradata. The packet is checked once to
// decode back to the picture exactly, so the loop measures a real lossless decode.
struct Huffyuv {
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

void SplitYuy2(const std::uint8_t* yuy2, AVFrame* frame) {
  for (int r = 0; r < kHeight; ++r) {
    const std::uint8_t* s = yuy2 + static_cast<std::size_t>(r) * 2 * kWidth;
    std::uint8_t* y = frame->data[0] + static_cast<std::ptrdiff_t>(r) * frame->linesize[0];
    std::uint8_t* u = frame->data[1] + static_cast<std::ptrdiff_t>(r) * frame->linesize[1];
    std::uint8_t* v = frame->data[2] + static_cast<std::ptrdiff_t>(r) * frame->linesize[2];
    for (int p = 0; p < kWidth / 2; ++p) {
      y[2 * p] = s[4 * p];
      u[p] = s[4 * p + 1];
      y[2 * p + 1] = s[4 * p + 2];
      v[p] = s[4 * p + 3];
    }
  }
}

bool SamePicture(const AVFrame* a, const AVFrame* b) {
  for (int plane = 0; plane < 3; ++plane) {
    const int bytes = plane == 0 ? kWidth : kWidth / 2;
    for (int r = 0; r < kHeight; ++r) {
      if (std::memcmp(a->data[plane] + static_cast<std::ptrdiff_t>(r) * a->linesize[plane],
                      b->data[plane] + static_cast<std::ptrdiff_t>(r) * b->linesize[plane],
                      static_cast<std::size_t>(bytes)) != 0) {
        return false;
      }
    }
  }
  return true;
}

const Huffyuv& TheHuffyuv() {
  static const Huffyuv huffyuv = [] {
    Huffyuv h;
    const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_HUFFYUV);
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_HUFFYUV);
    if (!encoderCodec || !decoderCodec) Fail("libavcodec has no huffyuv");

    AVCodecContext* encoder = avcodec_alloc_context3(encoderCodec);
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV422P;
    encoder->time_base = AVRational{1, 25};
    encoder->thread_count = 1;
    if (avcodec_open2(encoder, encoderCodec, nullptr) < 0) Fail("cannot open huffyuv encoder");

    AVFrame* source = av_frame_alloc();
    source->format = AV_PIX_FMT_YUV422P;
    source->width = kWidth;
    source->height = kHeight;
    if (av_frame_get_buffer(source, 0) < 0) Fail("cannot allocate the huffyuv source frame");
    SplitYuy2(Picture().data(), source);
    source->pts = 0;
    h.packet = av_packet_alloc();
    if (avcodec_send_frame(encoder, source) < 0 || avcodec_send_frame(encoder, nullptr) < 0 ||
        avcodec_receive_packet(encoder, h.packet) < 0) {
      Fail("huffyuv encoding failed");
    }

    h.decoder = avcodec_alloc_context3(decoderCodec);
    h.decoder->width = kWidth;
    h.decoder->height = kHeight;
    h.decoder->bits_per_coded_sample = encoder->bits_per_coded_sample;
    h.decoder->thread_count = 1;
    if (encoder->extradata_size > 0) {
      const auto size = static_cast<std::size_t>(encoder->extradata_size);
      h.decoder->extradata =
          static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(h.decoder->extradata, encoder->extradata, size);
      h.decoder->extradata_size = encoder->extradata_size;
    }
    if (avcodec_open2(h.decoder, decoderCodec, nullptr) < 0) Fail("cannot open huffyuv decoder");
    h.frame = av_frame_alloc();
    if (avcodec_send_packet(h.decoder, h.packet) < 0 ||
        avcodec_receive_frame(h.decoder, h.frame) < 0) {
      Fail("huffyuv decoding failed");
    }
    if (h.frame->format != AV_PIX_FMT_YUV422P || !SamePicture(source, h.frame)) {
      Fail("huffyuv did not decode back to the picture");
    }
    av_frame_free(&source);
    avcodec_free_context(&encoder);
    return h;
  }();
  return huffyuv;
}

void BM_HuffyuvDecode(benchmark::State& state) {
  const Huffyuv& h = TheHuffyuv();
  bool failed = false;
  const double seconds = TimedLoop(state, [&] {
    if (avcodec_send_packet(h.decoder, h.packet) < 0 ||
        avcodec_receive_frame(h.decoder, h.frame) < 0) {
      failed = true;
    }
    benchmark::DoNotOptimize(h.frame->data[0]);
  });
  if (failed) state.SkipWithError("huffyuv decoding failed");
  Record("huffyuv", "huffyuv", seconds);
  state.counters["bits/pixel"] = 8.0 * h.packet->size / static_cast<double>(kPixels);
}

// ---- Our decoders --------------------------------------------------------------------------

// Our writers at every instruction-set level this processor has where the level changes the
// routine (".../c", ".../ssse3", ".../avx2").
struct DecoderEntry {
  std::string name;
  Decoder decoder;
  std::uint32_t outputMode;
  int pixelBytes;
  const ConversionTables* (*tables)();
};

std::vector<DecoderEntry> DecoderEntries() {
  struct Writer {
    std::uint32_t mmx, outputMode;
    int pixelBytes;
    const ConversionTables* (*tables)();
  };
  const Writer writers[] = {
      {0, kOutputYuy2, 2, []() -> const ConversionTables* { return nullptr; }},
      {1, kOutputYuy2, 2, []() -> const ConversionTables* { return nullptr; }},
      {1, kOutputRgb32, 4, &PackedBlock},
      {0, kOutputRgb32, 4, &PackedBlock},
      {1, kOutputRgb24, 3, &PackedBlock},
      {0, kOutputRgb24, 3, &PackedBlock},
  };
  std::vector<DecoderEntry> entries;
  for (const Writer& w : writers) {
    auto at = [&w](platform::CpuLevel level) {
      return DecodeKernelsFor(level).writer[w.mmx][w.outputMode];
    };
    for (platform::CpuLevel level : bench::Levels(at)) {
      entries.push_back(
          {std::string(kDecoderNames[w.mmx][w.outputMode]) + "/" + platform::CpuLevelName(level),
           at(level), w.outputMode, w.pixelBytes, w.tables});
    }
  }
  return entries;
}

void BM_Decode(benchmark::State& state, const DecoderEntry& d, std::uint32_t mode) {
  const std::vector<std::uint8_t>& frame = Frame(static_cast<int>(mode));
  const DecodeTables& tables = DecodeTablesFor(d.outputMode, mode);
  const ConversionTables* conversion = d.tables();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(d.pixelBytes) * kPixels);
  bool failed = false;
  const double seconds = TimedLoop(state, [&] {
    PredictorState predictor = 0;
    const std::uint32_t bits = d.decoder(out.data(), frame.data() + kFrameHeaderSize, 0, kWidth,
                                         kHeight, d.pixelBytes * kWidth, &tables, conversion, mode,
                                         predictor, frame.data() + frame.size());
    if (bits == 0) failed = true;
    benchmark::DoNotOptimize(out.data());
  });
  if (failed) state.SkipWithError("decode failed");
  Compare(state, "pct_huffyuv", "huffyuv", seconds);
  state.counters["bits/pixel"] =
      8.0 * static_cast<double>(frame.size() - kFrameHeaderSize) / static_cast<double>(kPixels);
}

// ---- Conversions: libyuv, ours, memcpy -----------------------------------------------------

// Every conversion reads Picture() and writes one whole output picture, packed rows without
// padding (planar: the I420 planes one after another). libyuv's ARGB is B, G, R, A in memory, as
// 32-bit RGB here (the fourth bytes differ: 255 there, 0 here).
using Conversion = std::function<void(const std::uint8_t* source, std::uint8_t* destination)>;

struct ConversionEntry {
  std::string name;
  std::string group;  // the output it produces
  bool reference;     // a libyuv or memcpy routine: others report a percentage of it
  int outTenths;      // output bytes per pixel x 10 (15: 4:2:0)
  Conversion run;
  std::string bottomUpGroup = {};  // the twin group it is also compared with, if any
};

// A YUY2 stream through DriverProc, as a player's ICDecompress reaches the codec: one instance per
// output, begun once, then one ICM_DECOMPRESS per call. Fails the program when the codec refuses.
Conversion ThroughDriverProc(DWORD compression, WORD bits, int outTenths) {
  using namespace msg;
  struct Sequence {
    DWORD_PTR id = 0;
    BITMAPINFOHEADER input{}, output{};
  };
  static std::vector<std::unique_ptr<Sequence>> sequences;
  sequences.push_back(std::make_unique<Sequence>());
  Sequence* q = sequences.back().get();
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = kFourCCVidc;
  open.fccHandler = kFourCCYuy2;
  open.dwFlags = kIcModeDecompress;
  q->id =
      static_cast<DWORD_PTR>(DriverProc(0, nullptr, kDrvOpen, 0, reinterpret_cast<LPARAM>(&open)));
  q->input = test::MakeHeader({.compression = kFourCCYuy2,
                               .width = kWidth,
                               .height = kHeight,
                               .sizeImage = static_cast<DWORD>(kYuy2Bytes)});
  q->output = test::MakeHeader({.compression = compression,
                                .width = kWidth,
                                .height = kHeight,
                                .bits = bits,
                                .sizeImage = static_cast<DWORD>(outTenths * kPixels / 10)});
  if (q->id == 0 ||
      DriverProc(q->id, nullptr, kIcmDecompressBegin, reinterpret_cast<LPARAM>(&q->input),
                 reinterpret_cast<LPARAM>(&q->output)) != kIcErrOk) {
    Fail("the YUY2 sequence does not begin");
  }
  return [q](const std::uint8_t* source, std::uint8_t* destination) {
    ICDECOMPRESS record{};
    record.lpbiInput = &q->input;
    record.lpInput = const_cast<std::uint8_t*>(source);
    record.lpbiOutput = &q->output;
    record.lpOutput = destination;
    if (DriverProc(q->id, nullptr, kIcmDecompress, reinterpret_cast<LPARAM>(&record),
                   sizeof record) != kIcErrOk) {
      Fail("ICM_DECOMPRESS failed");
    }
  };
}

// libyuv has no single routine from YUY2 to RGB24 or RGB565, so it takes two steps through a
// strip of ARGB (or I422) rows that stays in cache, the way a caller of libyuv would do it.
constexpr int kStripRows = 16;

template <typename First, typename Second>
void InStrips(const std::uint8_t* source, std::uint8_t* destination, int outBytes, First&& first,
              Second&& second) {
  for (int r = 0; r < kHeight; r += kStripRows) {
    const int rows = std::min(kStripRows, kHeight - r);
    first(source + static_cast<std::size_t>(r) * 2 * kWidth, rows);
    second(destination + static_cast<std::size_t>(r) * outBytes * kWidth, rows);
  }
}

std::vector<ConversionEntry> ConversionEntries() {
  static std::vector<std::uint8_t> argb(static_cast<std::size_t>(4) * kWidth * kStripRows);
  static std::vector<std::uint8_t> i422(static_cast<std::size_t>(2) * kWidth * kStripRows);
  std::uint8_t* const strip = argb.data();
  std::uint8_t* const iy = i422.data();
  std::uint8_t* const iu = iy + static_cast<std::size_t>(kWidth) * kStripRows;
  std::uint8_t* const iv = iu + static_cast<std::size_t>(kWidth / 2) * kStripRows;
  auto toArgbStrip = [strip](const std::uint8_t* s, int rows) {
    libyuv::YUY2ToARGB(s, 2 * kWidth, strip, 4 * kWidth, kWidth, rows);
  };
  auto toI422Strip = [iy, iu, iv](const std::uint8_t* s, int rows) {
    libyuv::YUY2ToI422(s, 2 * kWidth, iy, kWidth, iu, kWidth / 2, iv, kWidth / 2, kWidth, rows);
  };
  const Conversion libyuvUyvy = [](const std::uint8_t* s, std::uint8_t* d) {
    // Bytes 0 1 2 3 to 1 0 3 2 in every 4: exactly YUY2 to UYVY, with libyuv's shuffle.
    static const std::uint8_t kSwap[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    libyuv::ARGBShuffle(s, 2 * kWidth, d, 2 * kWidth, kSwap, kWidth / 2, kHeight);
  };
  // Ours through the kernel table of one level.
  using platform::CpuLevel;
  auto ours = [](RgbKernel k, int bytes, const ConversionTables* (*tables)(),
                 CpuLevel level) -> Conversion {
    return [k, bytes, tables, level](const std::uint8_t* s, std::uint8_t* d) {
      ConvertRgbRows(ConvertKernelsFor(level), k, s, d, kWidth, kHeight, bytes * kWidth, tables());
    };
  };
  // The same rows written bottom-up: the picture's first row at the output's last.
  auto oursBottomUp = [](RgbKernel k, int bytes, const ConversionTables* (*tables)(),
                         CpuLevel level) -> Conversion {
    return [k, bytes, tables, level](const std::uint8_t* s, std::uint8_t* d) {
      const std::ptrdiff_t stride = bytes * kWidth;
      ConvertRgbRows(ConvertKernelsFor(level), k, s, d + (kHeight - 1) * stride, kWidth, kHeight,
                     -stride, tables());
    };
  };
  auto packed = [](PackedKernel k, CpuLevel level) -> Conversion {
    return [k, level](const std::uint8_t* s, std::uint8_t* d) {
      ConvertPackedRows(ConvertKernelsFor(level), k, d, 2 * kWidth, s, kWidth, kHeight);
    };
  };
  auto planar = [](PlanarKernel chroma, CpuLevel level) -> Conversion {
    return [chroma, level](const std::uint8_t* s, std::uint8_t* d) {
      ConvertPlanar420(ConvertKernelsFor(level), chroma, s, 2 * kWidth, d, kWidth, kWidth, kHeight,
                       false);
    };
  };
  auto rgbLevels = [](RgbKernel k) {
    return bench::Levels([k](CpuLevel l) { return ConvertKernelsFor(l).rgb[k]; });
  };
  auto packedLevels = [](PackedKernel k) {
    return bench::Levels([k](CpuLevel l) { return ConvertKernelsFor(l).packed[k]; });
  };
  // The chroma row's levels and the luma row's, which a picture runs beside it.
  auto planarLevels = [](PlanarKernel k) {
    return bench::Levels([k](CpuLevel l) {
      const ConvertKernels& t = ConvertKernelsFor(l);
      return std::pair{t.planar[k], t.planar[kLumaRow]};
    });
  };
  auto at = [](const std::string& name, CpuLevel level) {
    return name + "/" + platform::CpuLevelName(level);
  };
  // A kernel's entry under its table's name.
  auto oursName = [](const KernelShape& shape) { return std::string("drk/") + shape.name; };
  const Conversion memcpyYuy2 = [](const std::uint8_t* s, std::uint8_t* d) {
    std::memcpy(d, s, kYuy2Bytes);
  };

  std::vector<ConversionEntry> e;
  // 32-bit RGB.
  e.push_back({"libyuv/YUY2ToARGB", "rgb32", true, 40, [](const std::uint8_t* s, std::uint8_t* d) {
                 libyuv::YUY2ToARGB(s, 2 * kWidth, d, 4 * kWidth, kWidth, kHeight);
               }});
  for (RgbKernel k : {kRgb32Mmx, kRgb32}) {
    for (CpuLevel l : rgbLevels(k)) {
      e.push_back(
          {at(oursName(kRgbKernelShapes[k]), l), "rgb32", false, 40, ours(k, 4, &PackedBlock, l)});
    }
  }
  e.push_back({"libyuv/YUY2ToARGB(bottom-up)", "rgb32 bottom-up", true, 40,
               [](const std::uint8_t* s, std::uint8_t* d) {
                 libyuv::YUY2ToARGB(s, 2 * kWidth, d + (kHeight - 1) * 4 * kWidth, -4 * kWidth,
                                    kWidth, kHeight);
               }});
  for (CpuLevel l : rgbLevels(kRgb32Mmx)) {
    e.push_back({at("drk/Yuy2ToRgb32Mmx(bottom-up)", l), "rgb32 bottom-up", false, 40,
                 oursBottomUp(kRgb32Mmx, 4, &PackedBlock, l)});
  }
  // After both peers, so that it reports against both.
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->RGB32)", "rgb32", false, 40,
               ThroughDriverProc(msg::kBiRgb, 32, 40), "rgb32 bottom-up"});
  // 24-bit RGB.
  e.push_back({"libyuv/YUY2ToARGB+ARGBToRGB24", "rgb24", true, 30,
               [toArgbStrip, strip](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 3, toArgbStrip, [strip](std::uint8_t* out, int rows) {
                   libyuv::ARGBToRGB24(strip, 4 * kWidth, out, 3 * kWidth, kWidth, rows);
                 });
               }});
  e.push_back({"libyuv/YUY2ToI422+I422ToRGB24", "rgb24", true, 30,
               [toI422Strip, iy, iu, iv](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 3, toI422Strip, [iy, iu, iv](std::uint8_t* out, int rows) {
                   libyuv::I422ToRGB24(iy, kWidth, iu, kWidth / 2, iv, kWidth / 2, out, 3 * kWidth,
                                       kWidth, rows);
                 });
               }});
  for (RgbKernel k : {kRgb24Mmx, kRgb24}) {
    for (CpuLevel l : rgbLevels(k)) {
      e.push_back(
          {at(oursName(kRgbKernelShapes[k]), l), "rgb24", false, 30, ours(k, 3, &PackedBlock, l)});
    }
  }
  e.push_back({"libyuv/YUY2ToARGB+ARGBToRGB24(bottom-up)", "rgb24 bottom-up", true, 30,
               [toArgbStrip, strip](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 3, toArgbStrip, [strip, d](std::uint8_t* out, int rows) {
                   // The strip's rows from the output's bottom up.
                   const std::ptrdiff_t first = out - d;
                   std::uint8_t* last = d + (kHeight - 1) * 3 * kWidth - first;
                   libyuv::ARGBToRGB24(strip, 4 * kWidth, last, -3 * kWidth, kWidth, rows);
                 });
               }});
  for (CpuLevel l : rgbLevels(kRgb24Mmx)) {
    e.push_back({at("drk/Yuy2ToRgb24Mmx(bottom-up)", l), "rgb24 bottom-up", false, 30,
                 oursBottomUp(kRgb24Mmx, 3, &PackedBlock, l)});
  }
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->RGB24)", "rgb24", false, 30,
               ThroughDriverProc(msg::kBiRgb, 24, 30), "rgb24 bottom-up"});
  // 16-bit RGB 5-6-5.
  e.push_back({"libyuv/YUY2ToARGB+ARGBToRGB565", "rgb565", true, 20,
               [toArgbStrip, strip](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 2, toArgbStrip, [strip](std::uint8_t* out, int rows) {
                   libyuv::ARGBToRGB565(strip, 4 * kWidth, out, 2 * kWidth, kWidth, rows);
                 });
               }});
  e.push_back({"libyuv/YUY2ToI422+I422ToRGB565", "rgb565", true, 20,
               [toI422Strip, iy, iu, iv](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 2, toI422Strip, [iy, iu, iv](std::uint8_t* out, int rows) {
                   libyuv::I422ToRGB565(iy, kWidth, iu, kWidth / 2, iv, kWidth / 2, out, 2 * kWidth,
                                        kWidth, rows);
                 });
               }});
  for (RgbKernel k : {kRgb16Mmx, kRgb16}) {
    for (CpuLevel l : rgbLevels(k)) {
      e.push_back({at(oursName(kRgbKernelShapes[k]) + "(565)", l), "rgb565", false, 20,
                   ours(k, 2, &Rgb16Block, l)});
    }
  }
  e.push_back({"libyuv/YUY2ToARGB+ARGBToRGB565(bottom-up)", "rgb565 bottom-up", true, 20,
               [toArgbStrip, strip](const std::uint8_t* s, std::uint8_t* d) {
                 InStrips(s, d, 2, toArgbStrip, [strip, d](std::uint8_t* out, int rows) {
                   const std::ptrdiff_t first = out - d;
                   std::uint8_t* last = d + (kHeight - 1) * 2 * kWidth - first;
                   libyuv::ARGBToRGB565(strip, 4 * kWidth, last, -2 * kWidth, kWidth, rows);
                 });
               }});
  for (CpuLevel l : rgbLevels(kRgb16Mmx)) {
    e.push_back({at("drk/Yuy2ToRgb16Mmx(565, bottom-up)", l), "rgb565 bottom-up", false, 20,
                 oursBottomUp(kRgb16Mmx, 2, &Rgb16Block, l)});
  }
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->RGB555)", "rgb565", false, 20,
               ThroughDriverProc(msg::kBiRgb, 16, 20), "rgb565 bottom-up"});
  // I420.
  e.push_back({"libyuv/YUY2ToI420", "i420", true, 15, [](const std::uint8_t* s, std::uint8_t* d) {
                 std::uint8_t* u = d + kPixels;
                 std::uint8_t* v = u + kPixels / 4;
                 libyuv::YUY2ToI420(s, 2 * kWidth, d, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth,
                                    kHeight);
               }});
  for (auto [k, name] :
       {std::pair{kChroma420Mean, "drk/Yuy2ToPlanar420Mmx"}, {kChroma420, "drk/Yuy2ToPlanar420"}}) {
    for (CpuLevel l : planarLevels(k)) {
      e.push_back({at(name, l), "i420", false, 15, planar(k, l)});
    }
  }
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->I420)", "i420", false, 15,
               ThroughDriverProc(kFourCCI420, 12, 15)});
  // Packed copies: memcpy is the bar; libyuv has no YUY2ToUYVY, its byte shuffle stands in.
  e.push_back({"memcpy(YUY2 size)", "memcpy", true, 20, memcpyYuy2});
  for (PackedKernel k : {kYuy2ToYuy2, kYuy2ToUyvy, kYuy2ToYuy2Grey, kYuy2ToUyvyGrey}) {
    for (CpuLevel l : packedLevels(k)) {
      e.push_back({at(oursName(kPackedKernelShapes[k]), l), "memcpy", false, 20, packed(k, l)});
    }
  }
  // The frame copy as the codec calls it: contiguous rows are one copy.
  e.push_back(
      {"drk/Yuy2ToYuy2(frame)", "memcpy", false, 20, [](const std::uint8_t* s, std::uint8_t* d) {
         Yuy2ToYuy2(d, 2 * kWidth, s, kWidth, kHeight);
       }});
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->UYVY)", "memcpy", false, 20,
               ThroughDriverProc(kFourCCUyvy, 16, 20)});
  e.push_back({"drk/ICM_DECOMPRESS(YUY2->YUY2)", "memcpy", false, 20,
               ThroughDriverProc(kFourCCYuy2, 16, 20)});
  e.push_back({"libyuv/ARGBShuffle(YUY2->UYVY)", "uyvy", true, 20, libyuvUyvy});
  for (CpuLevel l : packedLevels(kYuy2ToUyvy)) {
    e.push_back({at("drk/Yuy2ToUyvy(vs libyuv)", l), "uyvy", false, 20, packed(kYuy2ToUyvy, l)});
  }
  // The outputs without a peer, against memset of their size: 8-bit colour (error diffusion) and
  // YVU9 (1.125 bytes per pixel).
  static const std::unique_ptr<DitherTable> dither = [] {
    auto table = std::make_unique<DitherTable>();
    BuildDitherTable(table.get());
    return table;
  }();
  e.push_back({"memset(8-bit size)", "memset8", true, 10,
               [](const std::uint8_t*, std::uint8_t* d) { std::memset(d, 0x80, kPixels); }});
  e.push_back({"drk/Yuy2ToRgb8", "memset8", false, 10, [](const std::uint8_t* s, std::uint8_t* d) {
                 Yuy2ToRgb8(reinterpret_cast<const ConversionTables*>(dither.get()), s, d, kWidth,
                            kHeight, kWidth);
               }});
  e.push_back(
      {"memset(YVU9 size)", "memsetYvu9", true, 12,
       [](const std::uint8_t*, std::uint8_t* d) { std::memset(d, 0x80, kPixels * 9 / 8); }});
  e.push_back(
      {"drk/Yuy2ToYvu9Mmx", "memsetYvu9", false, 12, [](const std::uint8_t* s, std::uint8_t* d) {
         Yuy2ToYvu9Mmx(s, 2 * kWidth, d, kWidth, kWidth, kHeight);
       }});
  // The grey RGB rows (chroma-disabled frames), which have no peer: memset of their output.
  for (auto [k, bytes, block, suffix] : {std::tuple{kRgb16Grey, 2, &Grey16Block, "(565)"},
                                         {kRgb24Grey, 3, &PackedGreyBlock, ""},
                                         {kRgb32Grey, 4, &PackedGreyBlock, ""}}) {
    const std::string name = oursName(kRgbKernelShapes[k]) + suffix;
    const std::string group = "memsetGrey" + std::to_string(8 * bytes);
    e.push_back({"memset(RGB" + std::to_string(8 * bytes) + " size)", group, true, 10 * bytes,
                 [bytes](const std::uint8_t*, std::uint8_t* d) {
                   std::memset(d, 0x80, static_cast<std::size_t>(bytes) * kPixels);
                 }});
    for (CpuLevel l : rgbLevels(k)) {
      e.push_back({at(name, l), group, false, 10 * bytes, ours(k, bytes, block, l)});
    }
  }
  return e;
}

void BM_Convert(benchmark::State& state, const ConversionEntry& c) {
  const std::vector<std::uint8_t>& in = Picture();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(c.outTenths) * kPixels / 10);
  const double seconds = TimedLoop(state, [&] {
    c.run(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  });
  if (c.reference) {
    Record(c.group, c.name, seconds);
  } else {
    const char* counter = c.group == "memcpy"               ? "pct_memcpy"
                          : c.group.rfind("memset", 0) == 0 ? "pct_memset"
                          : c.group.ends_with("bottom-up")  ? "pct_libyuv_bottom_up"
                                                            : "pct_libyuv";
    Compare(state, counter, c.group, seconds);
    if (!c.bottomUpGroup.empty()) Compare(state, "pct_libyuv_bottom_up", c.bottomUpGroup, seconds);
  }
}

// libyuv's flags with its rows above `level` masked (x86; elsewhere all of them).
int LibyuvFlagsAt(platform::CpuLevel level) {
  using platform::CpuLevel;
  int mask = -1;
  if (level < CpuLevel::kAvx512) {
    mask &= ~(libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
              libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 |
              libyuv::kCpuHasAVX512VBITALG | libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI);
  }
  if (level < CpuLevel::kAvx2) {
    mask &= ~(libyuv::kCpuHasAVX2 | libyuv::kCpuHasAVX | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C);
  }
  if (level < CpuLevel::kSsse3) {
    mask &= ~(libyuv::kCpuHasSSSE3 | libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42);
  }
  if (level < CpuLevel::kSse2) mask = 1;  // the initialised bit alone: plain C rows
  return libyuv::MaskCpuFlags(mask);
}

std::string LibyuvFlagNames(int flags) {
  static const std::pair<int, const char*> kNames[] = {
      {libyuv::kCpuHasSSE2, "sse2"},         {libyuv::kCpuHasSSSE3, "ssse3"},
      {libyuv::kCpuHasSSE41, "sse4.1"},      {libyuv::kCpuHasAVX, "avx"},
      {libyuv::kCpuHasAVX2, "avx2"},         {libyuv::kCpuHasGFNI, "gfni"},
      {libyuv::kCpuHasAVX512BW, "avx512bw"}, {libyuv::kCpuHasAVX512VBMI, "avx512vbmi"},
  };
  std::string names;
  for (const auto& [flag, name] : kNames) {
    if ((flags & flag) == 0) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names.empty() ? "none" : names;
}

void RegisterAll() {
  benchmark::AddCustomContext("libyuv_cpu",
                              LibyuvFlagNames(LibyuvFlagsAt(platform::ActiveCpuLevel())));
  // memcpy first: it also warms the picture, the tables and the huffyuv set-up out of the timing.
  Picture();
  TheTables();
  TheHuffyuv();
  static const std::vector<ConversionEntry> conversions = ConversionEntries();
  const ConversionEntry& memcpyEntry =
      *std::find_if(conversions.begin(), conversions.end(),
                    [](const ConversionEntry& c) { return c.group == "memcpy" && c.reference; });

  benchmark::RegisterBenchmark(("BM_Convert/" + memcpyEntry.name).c_str(), BM_Convert,
                               std::cref(memcpyEntry))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_HuffyuvDecode", BM_HuffyuvDecode)->Unit(benchmark::kMillisecond);
  static const std::vector<DecoderEntry> decoders = DecoderEntries();
  for (const DecoderEntry& d : decoders) {
    for (std::uint32_t mode = 5; mode <= 7; ++mode) {
      Frame(static_cast<int>(mode));
      DecodeTablesFor(d.outputMode, mode);
      benchmark::RegisterBenchmark(("BM_Decode/" + d.name + "/" + std::to_string(mode)).c_str(),
                                   BM_Decode, std::cref(d), mode)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const ConversionEntry& c : conversions) {
    if (&c == &memcpyEntry) continue;
    benchmark::RegisterBenchmark(("BM_Convert/" + c.name).c_str(), BM_Convert, std::cref(c))
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace drk

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  drk::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
