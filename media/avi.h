// SPDX-License-Identifier: BSD-2-Clause
// AVI files: a reader of RIFF AVI 1.0 and OpenDML (AVIX, indx super-index, ix##
// standard indexes) that keeps the whole video format record, and a writer of the same.
//
// General-purpose demuxers drop biXPelsPerMeter and biYPelsPerMeter, which carry the DRK1 stream
// flags, so drkplay reads its AVIs with this reader. Every size in a file is untrusted: a chunk
// never reaches past its parent or the end of the file, an index entry is used only when the chunk
// it names lies inside the file, and a missing index is rebuilt by walking the movi lists. Indexes
// that disagree with the movi lists lose no whole chunk: each stream keeps every whole chunk found
// in either, and the damage names the index.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/partial_outputs.h"

namespace drk::media {

// The frame rate of a stream whose headers state none (frames per second).
inline constexpr std::uint32_t kDefaultFrameRate = 25;

// Whether rate / scale frames a second is a rate a video can have: one frame an hour to 1000
// frames a second.
constexpr bool PlausibleFrameRate(std::uint32_t rate, std::uint32_t scale) {
  return rate != 0 && scale != 0 && static_cast<double>(rate) * 3600 >= scale &&
         rate <= static_cast<double>(scale) * 1000;
}

struct AviFrame {
  std::uint64_t offset = 0;  // of the chunk's data, past its 8-byte header
  std::uint32_t size = 0;
  bool keyFrame = true;
};

enum class AviIndexSource { kOpenDml, kIdx1, kScan };

// The WAVEFORMATEX fields of an audio format record.
struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  // The format tag a WAVE_FORMAT_EXTENSIBLE record names in its sub-format; formatTag otherwise.
  std::uint16_t subFormat = 0;
};

inline constexpr std::size_t kWaveFormatBytes = 16;  // without cbSize
inline constexpr std::uint16_t kWaveFormatPcm = 0x0001;
inline constexpr std::uint16_t kWaveFormatFloat = 0x0003;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// Reads a WAVEFORMATEX (or WAVE_FORMAT_EXTENSIBLE) record of `size` bytes; false when shorter than
// its 16 fixed bytes.
bool GetWaveFormat(const std::uint8_t* bytes, std::size_t size, WaveFormat* wave);
// "PCM", "MP3", "AAC" ... for the tags people meet in captures; "format 0x1234" otherwise.
std::string WaveFormatName(std::uint16_t tag);

// The AVISTREAMHEADER fields drkplay reads and patches.
struct StreamHeader {
  std::uint32_t type = 0;  // fccType: 'vids', 'auds', 'txts', ...
  std::uint32_t handler = 0;
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t sampleSize = 0;
};

inline constexpr std::size_t kStreamHeaderBytes = 56;
StreamHeader GetStreamHeader(const std::uint8_t* bytes);

// A stream other than the video: its headers as stored and its chunks in file order.
struct AviStream {
  int number = 0;                    // the two digits of its chunk ids
  std::vector<std::uint8_t> header;  // the strh chunk, at least kStreamHeaderBytes
  std::vector<std::uint8_t> format;  // the strf chunk, its first kMaxFormatBytes
  std::uint64_t formatBytes = 0;     // the strf chunk's size as stored
  std::string name;                  // the strn chunk as stored, empty when none
  StreamHeader stream;
  bool audio = false;  // 'auds' with a usable WAVEFORMATEX in `wave`
  WaveFormat wave;
  std::vector<AviFrame> chunks;

  // The stream's length in its own units (samples for PCM, chunks for variable-rate audio) from
  // its chunks, and in seconds (0 when the header states no rate).
  std::uint64_t Units() const;
  double Seconds() const;
  std::uint64_t Bytes() const;
};

// A name read from a file as it can be shown on a terminal: valid UTF-8 text as it is, every
// control character (C0, DEL, C1) and every byte that is not part of a valid UTF-8 sequence as
// \xNN, so that a file cannot send escape sequences to the terminal that shows its names.
std::string PrintableName(const std::string& name);

struct AviFile {
  std::string path;
  std::uint64_t fileSize = 0;
  // The video stream: its number (the two digits of its chunk ids), rate and format.
  int videoStream = -1;
  std::uint32_t handler = 0;  // strh fccHandler
  std::uint32_t scale = 1;
  std::uint32_t rate = kDefaultFrameRate;
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t start = 0;  // strh dwStart: the first frame's time, in frames
  // The strf chunk as stored: the header and, for 8 bits, the colour table after it.
  std::vector<std::uint8_t> format;
  std::uint64_t formatOffset = 0;  // of the strf chunk's data in the file
  BitmapHeader header;
  // The video's display aspect from its vprp chunk (OpenDML video properties); 0:0 when the file
  // has none or it names none.
  Ratio displayAspect{0, 0};
  int fieldsPerFrame = 0;  // the vprp chunk's: 1 or 2; 0 without one
  // The order of its two fields where its field descriptions tell it (kUnknown otherwise).
  FieldOrder fieldOrder = FieldOrder::kUnknown;
  std::vector<std::uint8_t> videoProperties;  // the vprp chunk as stored, empty without one
  // Frames the headers announce (the largest of avih, strh and dmlh counts).
  std::uint64_t announcedFrames = 0;
  std::vector<AviFrame> frames;
  // Every other stream (audio, text, ...), in the order of the headers.
  std::vector<AviStream> streams;
  AviIndexSource indexSource = AviIndexSource::kScan;
  bool openDml = false;
  // Damage found while reading; the frames list holds what is usable.
  // A chunk runs past the end of the file, or the headers announce more frames than it holds.
  bool truncated = false;
  // An index and the movi lists disagree (an index broken, or naming fewer chunks than the file
  // holds): the lists hold every whole chunk found.
  bool indexBroken = false;
  std::string damage;  // one line describing the damage, empty when none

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
// The same for a stream already open, which must seek (SEEK_SET and SEEK_END); `name` is kept as
// avi->path. The stream stays the caller's.
bool ReadAviStream(std::FILE* file, const std::string& name, AviFile* avi, std::string* error);

// Whether an open file is a directory (which fopen opens on Linux).
bool IsDirectory(std::FILE* file);

// Reads one frame's bytes; false when the file ends before them.
bool ReadAviFrame(std::FILE* file, const AviFrame& frame, std::vector<std::uint8_t>* data);

// A stream written beside the video: its strh and strf as they are to stand (strh's dwLength is
// set at Finish to the units written), its name, and the two letters of its chunk ids ("wb" for
// audio).
struct AviStreamOptions {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> format;
  std::string name;
  char chunkType[2] = {'w', 'b'};
};

struct AviWriterOptions {
  std::vector<std::uint8_t> format;  // the strf chunk: header and colour table
  std::uint32_t handler = 0;         // strh fccHandler
  std::uint32_t scale = 1;
  std::uint32_t rate = kDefaultFrameRate;
  std::uint32_t start = 0;  // strh dwStart
  // Compressed frames go into '00dc' chunks, uncompressed into '00db'.
  bool compressed = false;
  // A RIFF segment is closed and an AVIX one begun when it grows past this many bytes.
  std::uint64_t riffLimit = std::uint64_t{1} << 30;
  // Streams 01, 02, ... after the video's 00.
  std::vector<AviStreamOptions> streams;
  // The video's vprp chunk (OpenDML video properties: display aspect, fields), empty for none.
  std::vector<std::uint8_t> videoProperties;
};

// The display aspect (0:0 when it names none) and the fields per frame (0 when it names neither 1
// nor 2) of a vprp chunk's data; false when it is too short.
bool ReadVideoProperties(const std::uint8_t* data, std::size_t size, Ratio* display,
                         int* fieldsPerFrame);
// The order of the two fields a vprp chunk's data describes: the fields are described in the
// order they were taken, each with the first row of the frame it holds (dwValidBMYOffset, and
// dwVideoYValidStartLine alike): 0 for the top field, 1 for the bottom one. kUnknown for one
// field, or descriptions that do not say (both 0, as other writers leave them).
FieldOrder VideoPropertiesFieldOrder(const std::uint8_t* data, std::size_t size);
// A vprp chunk's data as VideoProperties writes it, with two fields in `order` (kTopFirst or
// kBottomFirst; any other order: one field, a progressive picture).
std::vector<std::uint8_t> VideoPropertiesWithOrder(int width, int height, std::uint32_t rate,
                                                   std::uint32_t scale, Ratio pixelAspect,
                                                   FieldOrder order);
// A vprp chunk's data for pictures of `width` x `height` at `rate` / `scale` frames a second:
// the display aspect their pixel aspect gives (what ffmpeg reads as the pixel aspect), and one or
// two fields a frame.
std::vector<std::uint8_t> VideoProperties(int width, int height, std::uint32_t rate,
                                          std::uint32_t scale, Ratio pixelAspect,
                                          int fieldsPerFrame);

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
  // A chunk of stream `stream` (1 for the first of options.streams); `units` of it in the stream's
  // dwLength (samples, or 1 for a chunk of variable-rate audio).
  bool WriteChunk(int stream, const std::uint8_t* data, std::size_t size, std::uint64_t units,
                  std::string* error);
  // Replaces the format record written at Open by one of the same size (a DRK1 stream states its
  // largest frame in biSizeImage, known only at the end).
  bool UpdateFormat(const std::vector<std::uint8_t>& format, std::string* error);
  // Completes the indexes and headers and puts the file under its name.
  bool Finish(std::string* error);
  // Removes the unfinished file; called by the destructor when Finish was not.
  void Abandon();

  std::uint64_t FramesWritten() const { return totalFrames_; }
  std::uint32_t SegmentCount() const { return static_cast<std::uint32_t>(segmentCount_); }

 private:
  struct Segment {
    std::uint64_t indexOffset = 0;  // of the ix## chunk
    std::uint32_t indexSize = 0;    // with its 8-byte header
    std::uint32_t frames = 0;
  };
  struct Entry {
    std::uint64_t offset;  // of the chunk's data
    std::uint32_t size;
    bool keyFrame;
    int stream;
  };
  // What the writer keeps of each stream, the video's first.
  struct StreamState {
    std::uint32_t chunkId = 0;
    std::uint64_t strhOffset = 0;
    std::uint64_t indxOffset = 0;
    std::vector<Segment> segments;
    std::uint64_t units = 0;
    std::uint32_t largest = 0;
  };

  bool Put(const void* data, std::size_t size);
  bool PutU32(std::uint32_t value);
  bool PutAt(std::uint64_t offset, const void* data, std::size_t size);
  bool PutU32At(std::uint64_t offset, std::uint32_t value);
  bool BeginSegment();
  bool EndSegment();
  bool WriteStrl(int stream, const std::vector<std::uint8_t>& header,
                 const std::vector<std::uint8_t>& format, const std::string& name,
                 const std::vector<std::uint8_t>& properties);
  bool PutChunk(int stream, const std::uint8_t* data, std::size_t size, bool keyFrame,
                std::string* error);

  AviWriterOptions options_;
  // Notes the first failed write and its errno.
  void Failed() {
    if (!failed_) writeError_ = errno;
    failed_ = true;
  }
  std::string Failure() const;

  OutputFile output_;
  std::FILE* file_ = nullptr;  // output_'s stream while the file is being written
  std::uint64_t position_ = 0;
  bool failed_ = false;
  int writeError_ = 0;
  // Places patched at the end.
  std::uint64_t avihOffset_ = 0;
  std::uint64_t strfOffset_ = 0;
  std::uint64_t dmlhOffset_ = 0;
  std::vector<StreamState> streams_;
  // The current segment.
  std::uint64_t riffOffset_ = 0;
  std::uint64_t moviOffset_ = 0;  // of the movi list's 'LIST'
  std::vector<Entry> entries_;
  // Frames of the first segment, for idx1 (offsets from the 'movi' code).
  std::vector<Entry> firstEntries_;
  std::uint64_t firstMoviCode_ = 0;
  std::size_t segmentCount_ = 0;
  std::uint64_t totalFrames_ = 0;
  std::uint64_t firstSegmentFrames_ = 0;
  std::uint32_t largestFrame_ = 0;  // of any stream
};

// A WAV file: its format record and where its sample data lies.
struct WavFile {
  std::vector<std::uint8_t> format;  // the fmt chunk as stored
  WaveFormat wave;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;  // whole blocks that lie inside the file
  bool truncated = false;      // the data chunk claims more than the file holds
};

// Reads the headers of a RIFF WAVE file. False with a one-line `error` when it is not one, or its
// format has no fixed block size (drkplay interleaves whole blocks).
bool ReadWav(const std::string& path, WavFile* wav, FilePtr* file, std::string* error);

}  // namespace drk::media
