// SPDX-License-Identifier: BSD-2-Clause
// The AVI writer of drkplay (RIFF AVI 1.0 with OpenDML segments and indexes).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/partial_outputs.h"

namespace drk::media {

using namespace riff;

// Runs on each destruction, so output_.Abandon is also reached after a Finish that has already
// committed the file, not just for a writer dropped halfway.
AviWriter::~AviWriter() {
  Abandon();
}

// Clears file_ first, because the stream comes from output_ and this class never closes it itself.
// With file_ null, later PutChunk, UpdateFormat and Finish calls are refused.
void AviWriter::Abandon() {
  file_ = nullptr;
  output_.Abandon();
}

// Builds the message from the error number kept in writeError_ instead of reading errno now, since
// other calls may have changed errno between the failed write and this report.
std::string AviWriter::Failure() const {
  NoteWriteFailure(writeError_);
  return std::string("cannot write: ") + std::strerror(writeError_);
}

// Appends at the end of the file and keeps position_ equal to that end, which the offsets recorded
// elsewhere rely on. Failure is sticky: once failed_ is set nothing more is written, so callers
// can chain many Put calls and check once at the end. A size of zero skips fwrite, so data is not
// touched then.
bool AviWriter::Put(const void* data, std::size_t size) {
  if (failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) Failed();
  position_ += size;
  return !failed_;
}

bool AviWriter::PutU32(std::uint32_t value) {
  std::uint8_t b[4];
  Put32(b, value);
  return Put(b, 4);
}

// Overwrites bytes already written, then seeks back to position_ so that the next Put appends
// again. position_ itself does not change, so the patched range must lie wholly before it.
bool AviWriter::PutAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (failed_) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(data, 1, size, file_) != size ||
      fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0) {
    Failed();
  }
  return !failed_;
}

bool AviWriter::PutU32At(std::uint64_t offset, std::uint32_t value) {
  std::uint8_t b[4];
  Put32(b, value);
  return PutAt(offset, b, 4);
}

namespace {
// "ix00", "ix01", ...: the standard index of stream `stream`.
std::uint32_t StandardIndexId(int stream) {
  return FourCC('i', 'x', static_cast<char>('0' + stream / 10),
                static_cast<char>('0' + stream % 10));
}

// Computes the size field of a strl list before anything is written, so it must mirror WriteStrl
// chunk by chunk, pad bytes included. The 8 bytes of the LIST header itself are left out. A
// 56-byte header, a 40-byte format and no name or properties give 4 + 8 + 56 + 8 + 40 + 8 + 4120 =
// 4244.
std::uint32_t StrlSize(std::size_t headerSize, std::size_t formatSize, std::size_t nameSize,
                       std::size_t propertiesSize = 0) {
  // The name is stored with its terminating zero, then padded to an even length. Two characters
  // take 8 + 3 + 1 = 12 bytes, and three take 8 + 4 = 12 as well.
  const std::size_t name = nameSize == 0 ? 0 : 8 + nameSize + 1 + ((nameSize + 1) & 1);
  const std::size_t properties =
      propertiesSize == 0 ? 0 : 8 + propertiesSize + (propertiesSize & 1);
  return static_cast<std::uint32_t>(4 + 8 + headerSize + (headerSize & 1) + 8 + formatSize +
                                    (formatSize & 1) + name + properties + 8 + kSuperIndexSize);
}
}  // namespace

// One strl list: the stream header, its format, its name, its video properties and an empty
// super-index, patched at Finish.
bool AviWriter::WriteStrl(int stream, const std::vector<std::uint8_t>& header,
                          const std::vector<std::uint8_t>& format, const std::string& name,
                          const std::vector<std::uint8_t>& properties) {
  StreamState& state = streams_[static_cast<std::size_t>(stream)];
  PutU32(kList);
  PutU32(StrlSize(header.size(), format.size(), name.size(), properties.size()));
  PutU32(kStrl);
  PutU32(kStrh);
  PutU32(static_cast<std::uint32_t>(header.size()));
  // Points at the header's payload, past the 8-byte chunk header, because Finish adds field
  // offsets 32 and 36 to it for the stream's length and largest chunk.
  state.strhOffset = position_;
  Put(header.data(), header.size());
  // RIFF chunks start at even offsets. The pad byte is not counted in the chunk's own size field,
  // but it does count in the enclosing list, as in StrlSize.
  if (header.size() & 1) Put("", 1);
  PutU32(kStrf);
  PutU32(static_cast<std::uint32_t>(format.size()));
  // Kept for the video stream alone, since UpdateFormat can replace that stream's format record
  // later.
  if (stream == 0) strfOffset_ = position_;
  Put(format.data(), format.size());
  if (format.size() & 1) Put("", 1);
  if (!name.empty()) {
    PutU32(kStrn);
    PutU32(static_cast<std::uint32_t>(name.size() + 1));
    Put(name.c_str(), name.size() + 1);
    if ((name.size() + 1) & 1) Put("", 1);
  }
  if (!properties.empty()) {
    PutU32(kVprp);
    PutU32(static_cast<std::uint32_t>(properties.size()));
    Put(properties.data(), properties.size());
    if (properties.size() & 1) Put("", 1);
  }
  PutU32(kIndx);
  PutU32(kSuperIndexSize);
  state.indxOffset = position_;
  // Reserves all 256 entries now, because the header cannot grow once media data follows it. The 4
  // is the entry size in 32-bit words, 16 bytes each; the count at offset 4 stays zero until
  // Finish fills in the entries from offset 24.
  std::vector<std::uint8_t> indx(kSuperIndexSize, 0);
  Put16(indx.data(), 4);
  indx[3] = kAviIndexOfIndexes;
  Put32(indx.data() + 8, state.chunkId);
  // Returning the last result is enough for the whole list, since any earlier failure makes this
  // Put return false too.
  return Put(indx.data(), indx.size());
}

// The header lists are written in one piece, in file order, so that the sizes computed first can
// be checked against the chunks that follow.
bool AviWriter::Open(const std::string& path, const AviWriterOptions& options, std::string* error) {
  options_ = options;
  if (options_.format.size() < kBitmapHeaderBytes) {
    *error = "internal: the video format record is too short";
    return false;
  }
  if (options_.videoProperties.size() > kMaxFormatBytes) {
    *error = "internal: the video properties are too long";
    return false;
  }
  // Chunk codes carry the stream number as two decimal digits, 00 to 99. The video takes 00, which
  // leaves 99 for the others.
  if (options_.streams.size() > 99) {
    *error = "an AVI file holds at most 100 streams";
    return false;
  }
  for (const AviStreamOptions& stream : options_.streams) {
    if (stream.header.size() < kStrhSize || stream.header.size() > kMaxStreamHeaderBytes ||
        stream.format.size() > kMaxFormatBytes || stream.name.size() > 255) {
      *error = "internal: a stream's header, format or name has an unusable size";
      return false;
    }
  }
  // Sizes, counts and indexes are patched by seeking back into the file, so an output that cannot
  // seek is refused here.
  if (!output_.OpenSeekable(path, "an AVI",
                            "its headers are completed at the end (write .y4m or .mkv to a pipe)",
                            error)) {
    return false;
  }
  file_ = output_.Stream();
  // A bitmap height may be negative, which marks rows stored top down. The AVI headers get the
  // magnitude, while the format record keeps its sign.
  const BitmapHeader header = GetBitmapHeader(options_.format.data());
  const std::uint32_t height =
      static_cast<std::uint32_t>(header.height < 0 ? -header.height : header.height);
  streams_.assign(1 + options_.streams.size(), StreamState{});
  streams_[0].chunkId = options_.compressed ? kChunk00dc : kChunk00db;
  // Adds up the hdrl list: its own code, avih, one strl per stream with its 8-byte LIST header,
  // and the odml list with dmlh. For video alone with a 40-byte format and no properties this is
  // 4588.
  std::uint32_t hdrlSize =
      4 + 8 + kAvihSize + 8 +
      StrlSize(kStrhSize, options_.format.size(), 0, options_.videoProperties.size()) + 8 + 4 + 8 +
      kDmlhSize;
  for (std::size_t i = 0; i < options_.streams.size(); ++i) {
    const AviStreamOptions& stream = options_.streams[i];
    const int number = static_cast<int>(i + 1);
    // Joins the two-digit stream number and the two type characters: stream 1 with type "wb" gets
    // the code "01wb".
    streams_[i + 1].chunkId =
        FourCC(static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
               stream.chunkType[0], stream.chunkType[1]);
    hdrlSize += 8 + StrlSize(stream.header.size(), stream.format.size(), stream.name.size());
  }

  PutU32(kRiff);
  PutU32(0);
  PutU32(kAvi);
  PutU32(kList);
  PutU32(hdrlSize);
  PutU32(kHdrl);

  PutU32(kAvih);
  PutU32(kAvihSize);
  avihOffset_ = position_;
  // Only values known at the start are set here. Frame time, peak data rate, flags, frame count
  // and buffer size stay zero until Finish patches them through avihOffset_.
  std::uint8_t avih[kAvihSize] = {};
  Put32(avih + 24, static_cast<std::uint32_t>(streams_.size()));  // dwStreams
  Put32(avih + 32, static_cast<std::uint32_t>(header.width));
  Put32(avih + 36, height);
  Put(avih, sizeof avih);

  std::vector<std::uint8_t> strh(kStrhSize, 0);
  Put32(strh.data(), kVids);
  Put32(strh.data() + 4, options_.handler);
  Put32(strh.data() + 20, options_.scale);
  Put32(strh.data() + 24, options_.rate);
  Put32(strh.data() + 28, options_.start);
  Put32(strh.data() + 40, 0xFFFFFFFFu);  // quality: default
  Put16(strh.data() + 52, static_cast<std::uint32_t>(header.width));
  Put16(strh.data() + 54, height);
  WriteStrl(0, strh, options_.format, "", options_.videoProperties);
  for (std::size_t i = 0; i < options_.streams.size(); ++i) {
    const AviStreamOptions& stream = options_.streams[i];
    WriteStrl(static_cast<int>(i + 1), stream.header, stream.format, stream.name, {});
  }

  PutU32(kList);
  PutU32(4 + 8 + kDmlhSize);
  PutU32(kOdml);
  PutU32(kDmlh);
  PutU32(kDmlhSize);
  dmlhOffset_ = position_;
  std::vector<std::uint8_t> dmlh(kDmlhSize, 0);
  Put(dmlh.data(), dmlh.size());

  riffOffset_ = 0;
  moviOffset_ = position_;
  PutU32(kList);
  PutU32(0);
  PutU32(kMovi);
  // idx1 offsets count from the 'movi' code, 8 bytes past the LIST header. It is kept apart from
  // moviOffset_, which BeginSegment moves on.
  firstMoviCode_ = moviOffset_ + 8;
  // The 12 bytes at each end are the RIFF header with its form code and the movi list's header
  // with its code; the 8 is the hdrl LIST header. With hdrlSize 4588 the position must be 4620. A
  // mismatch means StrlSize and WriteStrl no longer agree.
  if (failed_ || position_ != 12 + 8 + hdrlSize + 12) {
    *error = failed_ ? Failure() : std::string("internal: the header list size is wrong");
    return false;
  }
  return true;
}

// Starts a further RIFF of form AVIX, which has no header lists, just a movi list. The size fields
// are zero until EndSegment patches them, so EndSegment must have closed the previous segment
// before riffOffset_ and moviOffset_ are overwritten.
bool AviWriter::BeginSegment() {
  riffOffset_ = position_;
  PutU32(kRiff);
  PutU32(0);
  PutU32(kAvix);
  moviOffset_ = position_;
  PutU32(kList);
  PutU32(0);
  PutU32(kMovi);
  return !failed_;
}

// Closes the open segment: standard indexes inside movi, then the movi size, then idx1 in the
// first segment, then the RIFF size. The order matters, because each size is taken from position_
// at the moment its list ends.
bool AviWriter::EndSegment() {
  // One standard index per stream, inside the movi list. Its offsets count from the movi list, so
  // that they fit 32 bits however large the file grows.
  const std::uint64_t base = moviOffset_;
  for (std::size_t s = 0; s < streams_.size(); ++s) {
    StreamState& state = streams_[s];
    std::vector<const Entry*> mine;
    for (const Entry& entry : entries_) {
      if (entry.stream == static_cast<int>(s)) mine.push_back(&entry);
    }
    // Every segment indexes the video, even without frames; other streams where they have chunks.
    if (s != 0 && mine.empty()) continue;
    Segment segment;
    segment.indexOffset = position_;
    // Covers the 8-byte chunk header, 24 bytes of index header and 8 bytes per chunk. The
    // super-index entry uses this full size, while the chunk's own size field excludes the first
    // 8.
    segment.indexSize = static_cast<std::uint32_t>(8 + 24 + 8 * mine.size());
    segment.frames = static_cast<std::uint32_t>(mine.size());
    std::vector<std::uint8_t> ix(segment.indexSize, 0);
    Put32(ix.data(), StandardIndexId(static_cast<int>(s)));
    Put32(ix.data() + 4, segment.indexSize - 8);
    Put16(ix.data() + 8, 2);
    ix[11] = kAviIndexOfChunks;
    Put32(ix.data() + 12, static_cast<std::uint32_t>(mine.size()));
    Put32(ix.data() + 16, state.chunkId);
    Put64(ix.data() + 20, base);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      std::uint8_t* e = ix.data() + 32 + 8 * i;
      // Points at the chunk's data, not its header. The first chunk of a segment gets 20: 12 bytes
      // of movi list header plus 8 of chunk header.
      Put32(e, static_cast<std::uint32_t>(mine[i]->offset - base));
      // The top bit marks a chunk that is not a key frame. PutChunk's size limit keeps that bit
      // free for the flag.
      Put32(e + 4, mine[i]->size | (mine[i]->keyFrame ? 0 : 0x80000000u));
    }
    Put(ix.data(), ix.size());
    state.segments.push_back(segment);
  }
  ++segmentCount_;
  // Must come before idx1 is written, since idx1 lies after the movi list but still inside the
  // RIFF.
  PutU32At(moviOffset_ + 4, static_cast<std::uint32_t>(position_ - moviOffset_ - 8));
  if (segmentCount_ == 1) {
    // idx1 of the AVI 1.0 part: offsets of the chunk headers from the 'movi' code.
    std::vector<std::uint8_t> idx1(8 + 16 * firstEntries_.size(), 0);
    Put32(idx1.data(), kIdx1);
    Put32(idx1.data() + 4, static_cast<std::uint32_t>(16 * firstEntries_.size()));
    for (std::size_t i = 0; i < firstEntries_.size(); ++i) {
      const Entry& entry = firstEntries_[i];
      std::uint8_t* e = idx1.data() + 8 + 16 * i;
      Put32(e, streams_[static_cast<std::size_t>(entry.stream)].chunkId);
      Put32(e + 4, entry.keyFrame ? kAviifKeyFrame : 0);
      // Unlike the standard index, this points at the chunk header, hence the 8 taken off. With
      // movi at 4608 the first data is at 4628 and the code at 4616, giving 4.
      Put32(e + 8, static_cast<std::uint32_t>(entry.offset - 8 - firstMoviCode_));
      Put32(e + 12, entry.size);
      if (entry.stream == 0) ++firstSegmentFrames_;
    }
    Put(idx1.data(), idx1.size());
  }
  PutU32At(riffOffset_ + 4, static_cast<std::uint32_t>(position_ - riffOffset_ - 8));
  // The next segment's indexes must list its own chunks only.
  entries_.clear();
  return !failed_;
}

// Frames always belong to stream 0 and count as one unit each. The counters move only after the
// chunk was written.
bool AviWriter::WriteFrame(const std::uint8_t* data, std::size_t size, bool keyFrame,
                           std::string* error) {
  if (!PutChunk(0, data, size, keyFrame, error)) return false;
  ++totalFrames_;
  ++streams_[0].units;
  return true;
}

// Refuses stream 0, whose frames go through WriteFrame so that the frame totals stay right. units
// is the caller's count in the stream's own time units and may differ from one per chunk; it
// becomes the stream's length in Finish.
bool AviWriter::WriteChunk(int stream, const std::uint8_t* data, std::size_t size,
                           std::uint64_t units, std::string* error) {
  if (stream < 1 || static_cast<std::size_t>(stream) >= streams_.size()) {
    *error = "internal: no stream " + std::to_string(stream) + " in the AVI file";
    return false;
  }
  if (!PutChunk(stream, data, size, true, error)) return false;
  streams_[static_cast<std::size_t>(stream)].units += units;
  return true;
}

bool AviWriter::PutChunk(int stream, const std::uint8_t* data, std::size_t size, bool keyFrame,
                         std::string* error) {
  if (!file_) {
    *error = "internal: the AVI file is not open";
    return false;
  }
  if (size > 0x7FFFFFF0u) {
    *error = "a chunk of " + std::to_string(size) + " bytes is too large for an AVI file";
    return false;
  }
  // Room for this segment's standard indexes (one per stream) and, in the first, idx1.
  const std::uint64_t indexBytes = 32 * streams_.size() + 8 * (entries_.size() + 1) +
                                   (segmentCount_ == 0 ? 8 + 16 * (entries_.size() + 1) : 0);
  // Starts a new segment when this chunk plus the indexes still to come would pass the limit. With
  // two streams and 9 entries in the first segment, the reserve is 64 + 80 + 168 = 312 bytes. An
  // empty segment is never closed here, so a chunk larger than the limit still gets written, in a
  // segment of its own.
  if (!entries_.empty() && position_ - riffOffset_ + 8 + size + indexBytes > options_.riffLimit) {
    // segmentCount_ counts closed segments, so the open one is number segmentCount_ + 1. At 256
    // the super-index has no entry left for another.
    if (segmentCount_ + 1 >= kSuperIndexEntries) {
      *error = "the AVI file is too large (more than " + std::to_string(kSuperIndexEntries) +
               " RIFF segments)";
      return false;
    }
    if (!EndSegment() || !BeginSegment()) {
      *error = Failure();
      return false;
    }
  }
  StreamState& state = streams_[static_cast<std::size_t>(stream)];
  PutU32(state.chunkId);
  PutU32(static_cast<std::uint32_t>(size));
  // Taken after the 8-byte chunk header and before the data, so the offset is that of the payload.
  // Both index forms in EndSegment depend on this.
  const Entry entry{position_, static_cast<std::uint32_t>(size), keyFrame, stream};
  Put(data, size);
  if (size & 1) Put("", 1);
  entries_.push_back(entry);
  if (segmentCount_ == 0) firstEntries_.push_back(entry);
  state.largest = std::max(state.largest, static_cast<std::uint32_t>(size));
  largestFrame_ = std::max(largestFrame_, static_cast<std::uint32_t>(size));
  if (failed_) {
    *error = Failure();
    return false;
  }
  return true;
}

// Rewrites the video's strf payload in place, which is why the size must match the record given to
// Open: a longer one would run into the chunk that follows.
bool AviWriter::UpdateFormat(const std::vector<std::uint8_t>& format, std::string* error) {
  if (!file_ || format.size() != options_.format.size()) {
    *error = "internal: the new format record differs in size";
    return false;
  }
  options_.format = format;
  if (!PutAt(strfOffset_, format.data(), format.size())) {
    *error = Failure();
    return false;
  }
  return true;
}

// Closes the last segment, fills in the header fields left open by Open and commits the output.
// Results of the single writes are ignored because failed_ keeps any failure until the check near
// the end.
bool AviWriter::Finish(std::string* error) {
  if (!file_) {
    *error = "internal: the AVI file is not open";
    return false;
  }
  EndSegment();
  const double seconds = options_.rate ? static_cast<double>(options_.scale) / options_.rate : 0;
  // Frame times and rates past what the fields hold are stored as their largest value.
  const auto field = [](double v) {
    // Converting a double that is out of range to an integer is undefined in C++, so the limit is
    // tested before the cast.
    return v < 4294967295.0 ? static_cast<std::uint32_t>(v) : std::uint32_t{0xFFFFFFFF};
  };
  std::uint8_t avih[16];
  // Microseconds per frame, rounded: scale 1001 and rate 30000 give 33367. A zero rate stores 0.
  Put32(avih, field(seconds * 1e6 + 0.5));
  Put32(avih + 4, field(seconds > 0 ? largestFrame_ / seconds : 0));
  Put32(avih + 8, 0);
  Put32(avih + 12, kAvifHasIndex | (streams_.size() > 1 ? kAvifIsInterleaved : 0));
  PutAt(avihOffset_, avih, sizeof avih);
  // The main header counts the frames of the first RIFF alone; the total over all segments goes
  // into dmlh below.
  PutU32At(avihOffset_ + 16, static_cast<std::uint32_t>(firstSegmentFrames_));
  // Suggested buffer size: the largest chunk of any stream plus its 8-byte header.
  PutU32At(avihOffset_ + 28, largestFrame_ + 8);
  for (const StreamState& state : streams_) {
    PutU32At(state.strhOffset + 32,
             static_cast<std::uint32_t>(std::min<std::uint64_t>(state.units, UINT32_MAX)));
    PutU32At(state.strhOffset + 36, state.largest + 8);
    PutU32At(state.indxOffset + 4, static_cast<std::uint32_t>(state.segments.size()));
    std::vector<std::uint8_t> entries(16 * state.segments.size());
    for (std::size_t i = 0; i < state.segments.size(); ++i) {
      // Super-index entries hold absolute 64-bit file offsets of the index chunks, followed by
      // their size and their number of chunks.
      Put64(entries.data() + 16 * i, state.segments[i].indexOffset);
      Put32(entries.data() + 16 * i + 8, state.segments[i].indexSize);
      Put32(entries.data() + 16 * i + 12, state.segments[i].frames);
    }
    if (!entries.empty()) PutAt(state.indxOffset + 24, entries.data(), entries.size());
  }
  PutU32At(dmlhOffset_, static_cast<std::uint32_t>(totalFrames_));
  if (failed_) {
    *error = Failure();
    Abandon();
    return false;
  }
  // Cleared before the commit, so the writer counts as closed whatever Commit returns.
  file_ = nullptr;
  return output_.Commit(error);
}

// Builds the payload of a vprp chunk: nine 32-bit values, then eight per field, so 68 bytes for
// one field and 100 for two. Any fieldsPerFrame other than 2 is treated as 1.
std::vector<std::uint8_t> VideoProperties(int width, int height, std::uint32_t rate,
                                          std::uint32_t scale, Ratio pixelAspect,
                                          int fieldsPerFrame) {
  const int fieldCount = fieldsPerFrame == 2 ? 2 : 1;
  std::vector<std::uint8_t> p(4 * (9 + 8 * fieldCount), 0);
  const double fps = scale != 0 ? static_cast<double>(rate) / scale : 0;
  // The video standard: 1 PAL, 2 NTSC, 0 any other.
  std::uint32_t standard = 0;
  // Ranges are used because the rate is a quotient: 30000/1001 is about 29.97 and passes the NTSC
  // test, while exactly 30 does not.
  if (height == 576 && fps > 24.9 && fps < 25.1) standard = 1;
  if ((height == 480 || height == 486) && fps > 29.9 && fps < 30.0) standard = 2;
  // Display aspect is pixel aspect times frame size, multiplied in 64 bits to avoid overflow.
  // Pixels of 16:15 at 720x576 give 11520:8640, or 4:3, stored as 0x00040003 with the width part
  // in the high half.
  const Ratio display = Reduced(static_cast<std::int64_t>(pixelAspect.num) * width,
                                static_cast<std::int64_t>(pixelAspect.den) * height);
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  riff::Put32(p.data() + 4, standard);
  // The refresh rate, in fields or frames a second; a rate no display has is kept in the field.
  const double refresh = std::min(fps * fieldCount + 0.5, 4294967295.0);
  riff::Put32(p.data() + 8, static_cast<std::uint32_t>(refresh));
  riff::Put32(p.data() + 12, w);  // the whole line and the whole frame: the picture is all there is
  riff::Put32(p.data() + 16, h);
  riff::Put32(p.data() + 20, static_cast<std::uint32_t>(display.num) << 16 |
                                 static_cast<std::uint32_t>(display.den));
  riff::Put32(p.data() + 24, w);
  riff::Put32(p.data() + 28, h);
  riff::Put32(p.data() + 32, static_cast<std::uint32_t>(fieldCount));
  for (int f = 0; f < fieldCount; ++f) {
    // Field records start after the nine leading values and take 32 bytes each. The values at 16
    // to 31 of a record stay zero here.
    std::uint8_t* field = p.data() + 36 + 32 * f;
    const std::uint32_t rows = h / static_cast<std::uint32_t>(fieldCount);
    riff::Put32(field, rows);  // compressed height and width, valid height and width
    riff::Put32(field + 4, w);
    riff::Put32(field + 8, rows);
    riff::Put32(field + 12, w);
  }
  return p;
}

// Adds the field order to VideoProperties. Top first gives start rows 0 and 1, any other
// interlaced order 1 and 0; frames that are not interlaced get a single record with no row
// offsets.
std::vector<std::uint8_t> VideoPropertiesWithOrder(int width, int height, std::uint32_t rate,
                                                   std::uint32_t scale, Ratio pixelAspect,
                                                   FieldOrder order) {
  if (!Interlaced(order)) return VideoProperties(width, height, rate, scale, pixelAspect, 1);
  std::vector<std::uint8_t> p = VideoProperties(width, height, rate, scale, pixelAspect, 2);
  // The field taken first is described first; each says which row of the frame it starts at.
  const std::uint32_t firstRow = order == FieldOrder::kTopFirst ? 0 : 1;
  for (std::uint32_t f = 0; f < 2; ++f) {
    std::uint8_t* field = p.data() + 36 + 32 * f;
    const std::uint32_t row = f == 0 ? firstRow : 1 - firstRow;
    riff::Put32(field + 20, row);  // dwValidBMYOffset
    riff::Put32(field + 28, row);  // dwVideoYValidStartLine
  }
  return p;
}

}  // namespace drk::media
