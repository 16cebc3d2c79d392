// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed corpora of the fuzz targets into DIR/<target>/ (usage: fuzz_seeds DIR):
//   fuzz_driverproc  message sequences around encoder frames of every mode and precision
//   fuzz_frame       the same frames with the stream flags and settings that decode them
//   fuzz_avi         small AVI files from drkplay's writer (one RIFF, and OpenDML segments)
//   fuzz_y4m         YUV4MPEG2 streams of each chroma layout
//   fuzz_reg         .reg files in each encoding and with each kind of line
//   fuzz_media       captures with sound for each sink, and ones whose headers lie
//   fuzz_repair      captures with sound in one RIFF and in OpenDML segments, whole, without
//                    indexes and with a standard index that lists no frame
// The byte layouts are the ones the targets read (fuzz/fuzz_driverproc.cpp, fuzz/fuzz_frame.cpp,
// tools/drkplay/fuzz_media.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encode/encoder.h"
#include "fuzz/codec_formats.h"

#ifdef DRK_SEEDS_WITH_MEDIA
#include "media/avi.h"
#include "media/partial_outputs.h"
#include "media/picture_files.h"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Writer {
 public:
  Writer& U8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Writer& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
  Writer& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
  Writer& Put(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // A dimension as ReadDimension takes it: a form byte (bit 0: keep the sign) and 16 bits.
  Writer& Dimension(std::int32_t v) { return U8(v < 0 ? 1 : 0).U16(static_cast<std::uint16_t>(v)); }
  // A frame message's 16-bit length and bytes.
  Writer& Frame(const Bytes& frame) {
    return U16(static_cast<std::uint32_t>(frame.size())).Put(frame);
  }
  Bytes bytes;
};

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Picture(int width, int height, std::uint32_t seed) {
  Bytes picture(static_cast<std::size_t>(2 * width * height));
  std::uint32_t state = seed * 2654435761u + 99u;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    picture[i] = static_cast<std::uint8_t>((i % 2 ? 128 + (i / 5) % 40 : i * 7) + (state >> 28));
  }
  return picture;
}

Bytes EncodeSeedFrame(const Bytes& picture, int width, int height, int mode, bool split,
                      std::uint32_t marks) {
  drk::EncodeOptions options;
  options.mode = mode;
  options.splitFields = split;
  options.markBits = marks;
  Bytes frame;
  std::string error;
  if (!drk::EncodeFrame(picture.data(), width, height, options, &frame, nullptr, &error)) {
    std::fprintf(stderr, "encoder: %s\n", error.c_str());
    std::exit(1);
  }
  return frame;
}

struct SeedFrame {
  std::string name;
  int width, height;
  Bytes frame;
  std::uint32_t streamFlags;
};

std::vector<SeedFrame> Frames() {
  std::vector<SeedFrame> frames;
  struct Case {
    int mode;
    bool split;
    std::uint32_t marks;
    int width, height;
    std::uint32_t flags;
  };
  // Stream flags: 0x800000 coded frames, 0x4 intermediate buffer, 0x20 mirror, 0x40 rows in order.
  static constexpr Case kCases[] = {
      {1, false, 0, 16, 8, 0x4},
      {1, true, 0, 12, 6, 0x4},
      {2, false, 0, 8, 4, 0},
      {2, true, 0x400, 10, 5, 0x20},
      {5, false, 0, 16, 8, 0x800000},
      {6, false, 0, 16, 8, 0x800040},
      {7, false, 0, 16, 8, 0x800004},
      {5, true, 0, 12, 6, 0x800000},
      {7, true, 0x3C00, 20, 8, 0x800024},
      {6, false, 0x800, 9, 3, 0x800000},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const Bytes picture = Picture(c.width, c.height, static_cast<std::uint32_t>(n));
    frames.push_back(
        {"mode" + std::to_string(c.mode) + (c.split ? "-split" : "") + "-" + std::to_string(n),
         c.width, c.height, EncodeSeedFrame(picture, c.width, c.height, c.mode, c.split, c.marks),
         c.flags});
    ++n;
  }
  return frames;
}

void DriverProcSeeds(const fs::path& dir) {
  int n = 0;
  for (const SeedFrame& f : Frames()) {
    // One output per frame, cycling through every produced output.
    const std::uint32_t output = static_cast<std::uint32_t>(n) % drk::fuzz::kProducedOutputs;
    const std::uint32_t destination =
        static_cast<std::uint32_t>(n + 5) % drk::fuzz::kProducedOutputs;
    Writer w;
    w.U8(n & 1);                                     // settings: the MMX flag
    w.U8(0).Dimension(f.width).Dimension(f.height);  // DRK1 stream
    w.U32(f.streamFlags).U32(n % 3 == 2 ? 1 : 0);    // stream flags, chroma mode
    w.U8(output).U8(0);                              // output at the stream's size
    if (drk::fuzz::kOutputChoices[output].compression == drk::fuzz::kBiBitfields) w.U8(0);
    w.U8(destination).U8(0x02);  // destination upside down...
    if (drk::fuzz::kOutputChoices[destination].compression == drk::fuzz::kBiBitfields) w.U8(0);
    w.U8(0x03).U8(6).U8(4);     // ...and larger
    w.U8(0).U16(2).U16(2);      // rectangle at (2, 2)
    w.U8(0);                    // open DRK1 for decompression
    w.U8(0x00);                 // query
    w.U8(0x02);                 // begin
    w.U8(0x03).Frame(f.frame);  // frame
    w.U8(0x04).Frame(f.frame);  // frame again
    w.U8(0x08);                 // extended begin
    w.U8(0x09).Frame(f.frame);  // extended frame
    w.U8(0x0C);                 // realize
    w.U8(0x0D);                 // state
    w.U8(0x06);                 // end
    w.U8(0x3F);                 // other settings
    w.U8(0x01);
    w.U8(0x05).Frame(f.frame);  // a frame that begins again
    w.U8(0x0B);                 // extended end
    w.U8(0x0E);                 // close and reopen
    w.U8(1);
    Save(dir, "seed-" + f.name, w.bytes);
    ++n;
  }
  // YUY2 streams: the ordinary output shrunk, then the state and info messages.
  for (int i = 0; i < 3; ++i) {
    const int width = 8 + 2 * i, height = 4 + i;
    const Bytes picture = Picture(width, height, 40u + static_cast<std::uint32_t>(i));
    Writer w;
    w.U8(i);
    w.U8(2).Dimension(width).Dimension(i == 1 ? -height : height).U32(0).U32(0);
    w.U8(2 + i).U8(0x01).U8(2).U8(1);  // RGB, smaller by (2, 1)
    w.U8(9 + i).U8(0).U8(0x01).U8(4);  // planar destination, wider
    w.U8(0).U16(0).U16(0);
    w.U8(1);
    w.U8(0x02).U8(0x03).Frame(picture).U8(0x08).U8(0x09).Frame(picture);
    w.U8(0x0D).U8(0x1D).U8(12).Put(Bytes(12, 0x20));       // get and set state
    w.U8(0x2D).U16(100).U8(0x3D).U8(0x4D).U8(0x5D).U8(0);  // info, quality, others
    w.U8(0x0E).U8(1).U8(0x1E).U8(1).U8(0x2E);              // instances
    w.U8(0x0F).U8(11).U8(0x40).U8(0x03).Frame(picture);    // IYUV stating no image size
    w.U8(0x4F).U8(7).U8(0).U8(0x05).Frame(picture);        // UYVY
    Save(dir, "seed-yuy2-" + std::to_string(i), w.bytes);
  }
}

void FrameSeeds(const fs::path& dir) {
  int n = 0;
  for (const SeedFrame& f : Frames()) {
    // Each frame into a few outputs, ordinary, smaller or upside down, and extended.
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t output = (static_cast<std::uint32_t>(n) * 5 + k * 4) % 12;
      // The extended picture at (1, 1) of its destination.
      const bool offset = k == 2;
      Writer w;
      w.U8((n & 1) | (offset ? 0x50 : 0)).U8((n % 3) << 1).U8(output | k << 6);
      w.U32(f.streamFlags).U32(n % 4 == 3 ? 1 : 0).Put(f.frame);
      Save(dir, "seed-" + f.name + "-" + std::to_string(k), w.bytes);
    }
    ++n;
  }
  const Bytes picture = Picture(8, 4, 7);
  Writer w;
  w.U8(1).U8(1 | (4 << 1)).U8(9).U32(0).U32(0).Put(picture);  // YUY2, width 8, into YV12
  Save(dir, "seed-yuy2", w.bytes);
}

Bytes ReadBack(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifdef DRK_SEEDS_WITH_MEDIA
void AviSeeds(const fs::path& dir, const fs::path& scratch) {
  const std::vector<SeedFrame> frames = Frames();
  struct Case {
    const char* name;
    std::uint64_t riffLimit;
    std::size_t count;
  };
  static constexpr Case kCases[] = {{"one-riff", std::uint64_t{1} << 30, 4}, {"opendml", 600, 6}};
  for (const Case& c : kCases) {
    const SeedFrame& first = frames[4];
    drk::media::BitmapHeader header;
    header.width = first.width;
    header.height = first.height;
    header.bitCount = 16;
    header.compression = drk::media::FourCC('D', 'R', 'K', '1');
    header.xPelsPerMeter = static_cast<std::int32_t>(first.streamFlags);
    drk::media::AviWriterOptions options;
    options.format.resize(drk::media::kBitmapHeaderBytes);
    drk::media::PutBitmapHeader(header, options.format.data());
    options.handler = header.compression;
    options.compressed = true;
    options.riffLimit = c.riffLimit;
    const fs::path path = scratch / (std::string(c.name) + ".avi");
    drk::media::AviWriter writer;
    std::string error;
    bool ok = writer.Open(path.string(), options, &error);
    for (std::size_t i = 0; ok && i < c.count; ++i) {
      const Bytes& frame = frames[4 + i % 3].frame;
      ok = writer.WriteFrame(frame.data(), frame.size(), i % 2 == 0, &error);
    }
    if (!ok || !writer.Finish(&error)) {
      std::fprintf(stderr, "avi: %s\n", error.c_str());
      std::exit(1);
    }
    Save(dir, std::string("seed-") + c.name + ".avi", ReadBack(path));
  }
}

// Captures for drkplay repair: DRK1 frames with a vprp chunk and a dwStart, a PCM stream of one
// chunk a frame; whole, without their indexes (renamed JUNK) and with a last ix00 that lists none.
void RepairSeeds(const fs::path& dir, const fs::path& scratch) {
  const std::vector<SeedFrame> frames = Frames();
  struct Case {
    const char* name;
    std::uint64_t riffLimit;
  };
  static constexpr Case kCases[] = {{"one-riff", std::uint64_t{1} << 30}, {"opendml", 1500}};
  for (const Case& c : kCases) {
    const SeedFrame& first = frames[4];
    drk::media::BitmapHeader header;
    header.width = first.width;
    header.height = first.height;
    header.bitCount = 16;
    header.compression = drk::media::FourCC('D', 'R', 'K', '1');
    header.xPelsPerMeter = static_cast<std::int32_t>(first.streamFlags);
    drk::media::AviWriterOptions options;
    options.format.resize(drk::media::kBitmapHeaderBytes);
    drk::media::PutBitmapHeader(header, options.format.data());
    options.handler = header.compression;
    options.compressed = true;
    options.riffLimit = c.riffLimit;
    options.start = 2;
    options.videoProperties =
        drk::media::VideoProperties(first.width, first.height, 25, 1, {4, 3}, 2);
    drk::media::AviStreamOptions sound;
    sound.header.assign(56, 0);
    const std::uint32_t fields[][2] = {
        {0, drk::media::FourCC('a', 'u', 'd', 's')}, {20, 2}, {24, 16000}, {44, 2}};
    for (const auto& f : fields) {
      for (int i = 0; i < 4; ++i)
        sound.header[f[0] + i] = static_cast<std::uint8_t>(f[1] >> (8 * i));
    }
    sound.format = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    options.streams.push_back(sound);
    const fs::path path = scratch / (std::string("repair-") + c.name + ".avi");
    drk::media::AviWriter writer;
    std::string error;
    bool ok = writer.Open(path.string(), options, &error);
    const Bytes chunk(64, 0x11);
    for (std::size_t i = 0; ok && i < 4; ++i) {
      const Bytes& frame = frames[4 + i % 3].frame;
      ok = writer.WriteFrame(frame.data(), frame.size(), true, &error) &&
           writer.WriteChunk(1, chunk.data(), chunk.size(), chunk.size() / 2, &error);
    }
    if (!ok || !writer.Finish(&error)) {
      std::fprintf(stderr, "repair: %s\n", error.c_str());
      std::exit(1);
    }
    const Bytes whole = ReadBack(path);
    Save(dir, std::string("seed-") + c.name + ".avi", whole);
    // The same without an index, and with the last ix00 listing no frame.
    const auto at = [&](const Bytes& b, const char* id) {
      return std::search(b.begin(), b.end(), id, id + 4) - b.begin();
    };
    Bytes bare = whole;
    for (const char* id : {"indx", "indx", "idx1"}) {
      const auto i = at(bare, id);
      if (i < static_cast<std::ptrdiff_t>(bare.size())) std::copy_n("JUNK", 4, bare.begin() + i);
    }
    Save(dir, std::string("seed-") + c.name + "-no-index.avi", bare);
    Bytes shortIndex = whole;
    const char* ix00 = "ix00";
    const auto last = std::find_end(shortIndex.begin(), shortIndex.end(), ix00, ix00 + 4);
    last[12] = 0;
    Save(dir, std::string("seed-") + c.name + "-empty-ix00.avi", shortIndex);
  }
}

void Y4mSeeds(const fs::path& dir, const fs::path& scratch) {
  struct Case {
    const char* name;
    drk::media::Y4mChroma chroma;
    const char* text;
  };
  static constexpr Case kCases[] = {{"420", drk::media::Y4mChroma::k420, "420jpeg"},
                                    {"422", drk::media::Y4mChroma::k422, "422"},
                                    {"mono", drk::media::Y4mChroma::kMono, "mono"}};
  for (const Case& c : kCases) {
    drk::media::Y4mHeader header;
    header.width = 8;
    header.height = 4;
    header.chroma = c.chroma;
    header.chromaText = c.text;
    const fs::path path = scratch / (std::string(c.name) + ".y4m");
    drk::media::Y4mWriter writer;
    std::string error;
    const Bytes planes = Picture(4, static_cast<int>(drk::media::Y4mFrameBytes(header) / 8), 3);
    bool ok = writer.Open(path.string(), header, &error);
    for (int i = 0; ok && i < 2; ++i) {
      ok = writer.WriteFrame(planes.data(), drk::media::Y4mFrameBytes(header), &error);
    }
    if (!ok || !writer.Finish(&error)) {
      std::fprintf(stderr, "y4m: %s\n", error.c_str());
      std::exit(1);
    }
    Save(dir, std::string("seed-") + c.name + ".y4m", ReadBack(path));
  }
}
#endif

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void RegSeeds(const fs::path& dir, const fs::path& source) {
  Save(dir, "seed-settings-example.reg", ReadBack(source / "packaging" / "settings-example.reg"));
  Save(dir, "seed-regedit4.reg",
       Text("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]\r\n"
            "\"Split3D\"=dword:00000001\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n"));
  Save(dir, "seed-values.reg",
       Text("Windows Registry Editor Version 5.00\n\n"
            "[HKLM\\Software\\Dravik\\Tamsel\\Private\\DrkPlay1]\n"
            "\"MicrosoftYUY2\"=dword:1\n@=\"default\"\n\"Bin\"=hex:01,02,03,\\\n  04,05\n"
            "\"Multi\"=hex(7):41,00,00,00,00,00\n\"Gone\"=-\n; comment\n"
            "[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkPlay1\\player.exe]\n"
            "\"MicrosoftYUY2\"=dword:00000000\n\"Text\"=\"a \\\"quoted\\\" \\\\ value\"\n"
            "[HKEY_CLASSES_ROOT\\Other]\n\"x\"=\"y\"\n"));
  // The editor's own encoding: UTF-16LE with a byte-order mark.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private]\r\n"
      "\"ChromaAlwaysEnabled\"=dword:00000001\r\n";
  Bytes wide = {0xFF, 0xFE};
  for (char c : text) {
    wide.push_back(static_cast<std::uint8_t>(c));
    wide.push_back(0);
  }
  Save(dir, "seed-utf16.reg", wide);
}

// fuzz_media: a capture of 8 x 8 YUY2 frames at 25 frames/s with sound, in the target's layout.
struct MediaSound {
  std::uint8_t format;  // index into the target's kTags: 0 PCM, 1 float, 2 extensible, 3 MS
                        // ADPCM, 10 AAC, 11 the tag 0x0401
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  std::uint32_t statedRate = 0;      // nSamplesPerSec when it lies (0: `rate`)
  std::uint16_t statedChannels = 0;  // nChannels when it lies (0: `channels`)
};

Bytes MediaSeed(std::uint8_t sink, std::uint32_t videoRate, const std::vector<MediaSound>& sounds,
                int frames) {
  Writer w;
  w.U8(sink).U8(3).U8(3).U32(videoRate).U32(1).U8(static_cast<std::uint32_t>(sounds.size()));
  std::vector<std::uint32_t> blocks;
  for (const MediaSound& s : sounds) {
    const std::uint32_t block = s.format == 3 ? 256u * s.channels : s.channels * s.bits / 8u;
    blocks.push_back(block);
    const std::uint32_t stated = s.statedRate != 0 ? s.statedRate : s.rate;
    w.U8(s.format)
        .U16(s.statedChannels != 0 ? s.statedChannels : s.channels)
        .U32(stated)
        .U32(s.rate * block)
        .U16(block)
        .U16(s.bits);
    if (s.format == 2) {
      // WAVE_FORMAT_EXTENSIBLE: valid bits, the channel mask, the float sub-format GUID.
      w.U8(22).U16(s.bits).U32(3).U16(3);
      for (std::uint32_t b : {0x00u, 0x00u, 0x00u, 0x00u, 0x10u, 0x00u, 0x80u, 0x00u, 0x00u, 0xAAu,
                              0x00u, 0x38u, 0x9Bu, 0x71u}) {
        w.U8(b);
      }
    } else if (s.format == 3) {
      w.U8(32);  // MS ADPCM: samples per block and the seven coefficient pairs
      w.U16(500).U16(7);
      for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
        w.U16(static_cast<std::uint16_t>(c));
      }
    } else {
      w.U8(0);
    }
    w.U32(block).U32(s.rate * block).U32(0).U32(block);  // dwScale, dwRate, dwStart, dwSampleSize
  }
  w.U8(static_cast<std::uint32_t>(frames * (1 + sounds.size())));
  std::uint32_t phase = 1;
  for (int f = 0; f < frames; ++f) {
    w.U8(0).U16(128).Put(Picture(8, 8, static_cast<std::uint32_t>(f)));
    for (std::size_t t = 0; t < sounds.size(); ++t) {
      // A frame's worth of sound (a short one: the seeds stay small), whole blocks of a ramp.
      const std::uint32_t size = std::max<std::uint32_t>(blocks[t], 64 / blocks[t] * blocks[t]);
      Bytes chunk(size);
      for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(phase++ * 37);
      w.U8(static_cast<std::uint32_t>(t + 1)).U16(size).Put(chunk);
    }
  }
  return w.bytes;
}

void MediaSeeds(const fs::path& dir) {
  const MediaSound pcm{0, 2, 8000, 16};
  const MediaSound floats{2, 2, 8000, 32};
  Save(dir, "seed-pcm.mkv", MediaSeed(0, 25, {pcm}, 4));
  Save(dir, "seed-pcm.mp4", MediaSeed(1, 25, {pcm}, 4));
  Save(dir, "seed-pcm.avi", MediaSeed(2, 25, {pcm}, 4));
  Save(dir, "seed-float-adpcm.mp4", MediaSeed(1, 25, {floats, {3, 1, 8000, 4}}, 4));
  Save(dir, "seed-float-adpcm.mkv", MediaSeed(0, 25, {floats, {3, 1, 8000, 4}}, 4));
  // Headers that lie: a tag whose decoder gives one channel of two, a rate of 1 Hz, of
  // 0xFFFFFFFF Hz, 65535 channels, AAC without its setup data, a video at 0xFFFFFFFF frames/s.
  Save(dir, "seed-imc.mp4", MediaSeed(1, 25, {{11, 2, 8000, 32}}, 4));
  Save(dir, "seed-rate1.mp4", MediaSeed(1, 25, {{1, 2, 8000, 32, 1}}, 4));
  Save(dir, "seed-rate-ffffffff.mkv", MediaSeed(0, 25, {{0, 2, 8000, 16, 0xFFFFFFFF}}, 4));
  Save(dir, "seed-channels.mp4", MediaSeed(1, 25, {{0, 2, 8000, 16, 0, 65535}}, 4));
  Save(dir, "seed-aac.mkv", MediaSeed(0, 25, {{10, 2, 8000, 16}}, 4));
  Save(dir, "seed-video-rate.mkv", MediaSeed(0, 0xFFFFFFFF, {pcm}, 4));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR SOURCE_DIR\n");
    return 2;
  }
  const fs::path corpus(argv[1]);
  DriverProcSeeds(corpus / "fuzz_driverproc");
  FrameSeeds(corpus / "fuzz_frame");
  RegSeeds(corpus / "fuzz_reg", argv[2]);
  MediaSeeds(corpus / "fuzz_media");
#ifdef DRK_SEEDS_WITH_MEDIA
  const fs::path scratch = fs::temp_directory_path() / "drk-fuzz-seeds";
  fs::create_directories(scratch);
  // The scratch folder is ours: a file of an earlier run there is replaced.
  drk::media::SetReplaceExisting(true);
  AviSeeds(corpus / "fuzz_avi", scratch);
  RepairSeeds(corpus / "fuzz_repair", scratch);
  Y4mSeeds(corpus / "fuzz_y4m", scratch);
  fs::remove_all(scratch);
#endif
  return 0;
}
