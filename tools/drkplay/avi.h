// AVI files for drkplay: a reader of RIFF AVI 1.0 and OpenDML (AVIX, indx super-index, ix##
// standard indexes) that keeps the whole video format record, and a writer of the same.
//
// General-purpose demuxers drop biXPelsPerMeter and biYPelsPerMeter, which carry the DRK1 stream
// flags, so drkplay reads its AVIs itself. Every size in a file is untrusted: a chunk never reaches
// past its parent or the end of the file, an index entry is used only when the chunk it names lies
// inside the file, and a missing or broken index is rebuilt by walking the movi lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/drkplay/outputs.h"

namespace drk::tool {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The frame rate of a stream whose headers state none (frames per second).
inline constexpr std::uint32_t kDefaultFrameRate = 25;

// "DRK1" or "0x00000003" for codes that are not printable.
std::string FourCCText(std::uint32_t code);

// The BITMAPINFOHEADER fields of a video format record, in file order.
struct BitmapHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

inline constexpr std::size_t kBitmapHeaderBytes = 40;

void PutBitmapHeader(const BitmapHeader& header, std::uint8_t* bytes);
BitmapHeader GetBitmapHeader(const std::uint8_t* bytes);

struct AviFrame {
  std::uint64_t offset = 0;  // of the chunk's data, past its 8-byte header
  std::uint32_t size = 0;
  bool keyFrame = true;
};

enum class AviIndexSource { kOpenDml, kIdx1, kScan };

struct AviFile {
  std::string path;
  std::uint64_t fileSize = 0;
  // The video stream: its number (the two digits of its chunk ids), rate and format.
  int videoStream = -1;
  std::uint32_t handler = 0;  // strh fccHandler
  std::uint32_t scale = 1;
  std::uint32_t rate = kDefaultFrameRate;
  std::uint32_t microSecPerFrame = 0;
  // The strf chunk as stored: the header and, for 8 bits, the colour table after it.
  std::vector<std::uint8_t> format;
  std::uint64_t formatOffset = 0;  // of the strf chunk's data in the file
  BitmapHeader header;
  // Frames the headers announce (the largest of avih, strh and dmlh counts).
  std::uint64_t announcedFrames = 0;
  std::vector<AviFrame> frames;
  AviIndexSource indexSource = AviIndexSource::kScan;
  bool openDml = false;
  // Damage found while reading; the frames list holds what is usable.
  bool truncated = false;    // a chunk runs past the end of the file
  bool indexBroken = false;  // an index names chunks outside the file; rebuilt by scanning
  std::string damage;        // one line describing the damage, empty when none

  // Frames per second as a number, 0 when the rate is unknown.
  double FramesPerSecond() const;
};

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the headers and the index of `path`. False with a one-line `error` (without the file name)
// when the file is not an AVI, has no video stream or a video format record that cannot be used.
// Damage that leaves frames to read (truncation, a broken index) is reported in `avi->damage`.
bool ReadAvi(const std::string& path, AviFile* avi, FilePtr* file, std::string* error);

// Whether an open file is a directory (which fopen opens on Linux).
bool IsDirectory(std::FILE* file);

// Reads one frame's bytes; false when the file ends before them.
bool ReadAviFrame(std::FILE* file, const AviFrame& frame, std::vector<std::uint8_t>* data);

struct AviWriterOptions {
  std::vector<std::uint8_t> format;  // the strf chunk: header and colour table
  std::uint32_t handler = 0;         // strh fccHandler
  std::uint32_t scale = 1;
  std::uint32_t rate = kDefaultFrameRate;
  // Compressed frames go into '00dc' chunks, uncompressed into '00db'.
  bool compressed = false;
  // A RIFF segment is closed and an AVIX one begun when it grows past this many bytes.
  std::uint64_t riffLimit = std::uint64_t{1} << 30;
};

// Writes an AVI under a temporary name next to `path` and renames it at Finish: the final name
// never holds a half-written file. Its first RIFF is an AVI 1.0 file with an idx1; every segment
// also has an ix00 standard index, named in the indx super-index, for files past the first segment.
class AviWriter {
 public:
  AviWriter() = default;
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;
  ~AviWriter();

  bool Open(const std::string& path, const AviWriterOptions& options, std::string* error);
  bool WriteFrame(const std::uint8_t* data, std::size_t size, bool keyFrame, std::string* error);
  // Replaces the format record written at Open by one of the same size (a DRK1 stream states its
  // largest frame in biSizeImage, known only at the end).
  bool UpdateFormat(const std::vector<std::uint8_t>& format, std::string* error);
  // Completes the indexes and headers and renames the file to its final name.
  bool Finish(std::string* error);
  // Removes the temporary file; called by the destructor when Finish was not.
  void Abandon();

  std::uint64_t FramesWritten() const { return totalFrames_; }
  std::uint32_t SegmentCount() const { return static_cast<std::uint32_t>(segments_.size()); }

 private:
  struct Segment {
    std::uint64_t indexOffset = 0;  // of the ix00 chunk
    std::uint32_t indexSize = 0;    // with its 8-byte header
    std::uint32_t frames = 0;
  };
  struct Entry {
    std::uint64_t offset;  // of the chunk's data
    std::uint32_t size;
    bool keyFrame;
  };

  bool Put(const void* data, std::size_t size);
  bool PutU32(std::uint32_t value);
  bool PutAt(std::uint64_t offset, const void* data, std::size_t size);
  bool PutU32At(std::uint64_t offset, std::uint32_t value);
  bool BeginSegment();
  bool EndSegment();

  AviWriterOptions options_;
  std::string finalPath_;
  std::string tempPath_;
  FilePtr file_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
  // Places patched at the end.
  std::uint64_t avihOffset_ = 0;
  std::uint64_t strhOffset_ = 0;
  std::uint64_t strfOffset_ = 0;
  std::uint64_t indxOffset_ = 0;
  std::uint64_t dmlhOffset_ = 0;
  // The current segment.
  std::uint64_t riffOffset_ = 0;
  std::uint64_t moviOffset_ = 0;  // of the movi list's 'LIST'
  std::vector<Entry> entries_;
  // Frames of the first segment, for idx1 (offsets from the 'movi' code).
  std::vector<Entry> firstEntries_;
  std::uint64_t firstMoviCode_ = 0;
  std::vector<Segment> segments_;
  std::uint64_t totalFrames_ = 0;
  std::uint64_t firstSegmentFrames_ = 0;
  std::uint32_t largestFrame_ = 0;
};

}  // namespace drk::tool
