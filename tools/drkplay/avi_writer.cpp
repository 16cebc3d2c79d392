// The AVI writer of drkplay (RIFF AVI 1.0 with OpenDML segments and indexes).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/drkplay/avi.h"
#include "tools/drkplay/avi_riff.h"
#include "tools/drkplay/outputs.h"

namespace drk::tool {

using namespace riff;

// After a successful Finish the file has already been released, so this call finds nothing to
// remove. In other cases it discards the unfinished temporary file.
AviWriter::~AviWriter() {
  Abandon();
}

// An open file_ is the sign that the temporary file is still ours. Resetting it closes the file
// before removal and makes a second call harmless.
void AviWriter::Abandon() {
  if (file_) {
    file_.reset();
    RemovePartialFile(tempPath_);
  }
}

// A failed write sets failed_ for good, and later writes then return at once. That lets callers
// issue a run of Put calls and test failed_ once at the end. position_ tracks the append position
// without asking the stream.
bool AviWriter::Put(const void* data, std::size_t size) {
  if (failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) failed_ = true;
  position_ += size;
  return !failed_;
}

bool AviWriter::PutU32(std::uint32_t value) {
  std::uint8_t b[4];
  Put32(b, value);
  return Put(b, 4);
}

// Overwrites bytes already in the file, then seeks back to position_ so that the next Put appends
// again. position_ itself does not change, because patching adds no length.
bool AviWriter::PutAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (failed_) return false;
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(data, 1, size, file_.get()) != size ||
      fseeko(file_.get(), static_cast<off_t>(position_), SEEK_SET) != 0) {
    failed_ = true;
  }
  return !failed_;
}

bool AviWriter::PutU32At(std::uint64_t offset, std::uint32_t value) {
  std::uint8_t b[4];
  Put32(b, value);
  return PutAt(offset, b, 4);
}

// The header lists are written in one piece, in file order, so that the sizes computed first can
// be checked against the chunks that follow.
bool AviWriter::Open(const std::string& path, const AviWriterOptions& options, std::string* error) {
  options_ = options;
  finalPath_ = path;
  tempPath_ = TemporaryNameFor(path);
  // Tested before the file is created and before GetBitmapHeader, which needs the full 40 bytes.
  if (options_.format.size() < kBitmapHeaderBytes) {
    *error = "internal: the video format record is too short";
    return false;
  }
  file_.reset(CreatePartialFile(tempPath_));
  if (!file_) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    return false;
  }
  const BitmapHeader header = GetBitmapHeader(options_.format.data());
  const std::uint32_t formatSize = static_cast<std::uint32_t>(options_.format.size());
  // Each list size counts its 4-byte type code, then an 8-byte header plus the data of each chunk
  // inside. An odd format record adds a pad byte here, though its own chunk size leaves that byte
  // out: 41 bytes of format are stored as 41 but take up 42.
  const std::uint32_t strlSize =
      4 + 8 + kStrhSize + 8 + formatSize + (formatSize & 1) + 8 + kSuperIndexSize;
  const std::uint32_t hdrlSize = 4 + 8 + kAvihSize + 8 + strlSize + 8 + 4 + 8 + kDmlhSize;

  PutU32(kRiff);
  // Placeholder for the RIFF size, which EndSegment patches at riffOffset_ + 4.
  PutU32(0);
  PutU32(kAvi);
  PutU32(kList);
  PutU32(hdrlSize);
  PutU32(kHdrl);

  PutU32(kAvih);
  PutU32(kAvihSize);
  avihOffset_ = position_;
  std::uint8_t avih[kAvihSize] = {};
  Put32(avih + 24, 1);  // dwStreams
  Put32(avih + 32, static_cast<std::uint32_t>(header.width));
  // A negative height marks a top-down picture. The main header gets the magnitude, while the
  // format record written below keeps the sign.
  Put32(avih + 36, static_cast<std::uint32_t>(header.height < 0 ? -header.height : header.height));
  Put(avih, sizeof avih);

  PutU32(kList);
  PutU32(strlSize);
  PutU32(kStrl);
  PutU32(kStrh);
  PutU32(kStrhSize);
  strhOffset_ = position_;
  std::uint8_t strh[kStrhSize] = {};
  Put32(strh, kVids);
  Put32(strh + 4, options_.handler);
  Put32(strh + 20, options_.scale);
  Put32(strh + 24, options_.rate);
  Put32(strh + 40, 0xFFFFFFFFu);  // quality: default
  Put16(strh + 52, static_cast<std::uint32_t>(header.width));
  Put16(strh + 54, static_cast<std::uint32_t>(header.height < 0 ? -header.height : header.height));
  Put(strh, sizeof strh);
  PutU32(kStrf);
  PutU32(formatSize);
  strfOffset_ = position_;
  Put(options_.format.data(), formatSize);
  if (formatSize & 1) Put("", 1);
  PutU32(kIndx);
  PutU32(kSuperIndexSize);
  indxOffset_ = position_;
  std::vector<std::uint8_t> indx(kSuperIndexSize, 0);
  // Four 32-bit words per index entry, matching the 16-byte entries that Finish writes. The rest
  // of the table stays zero until then, and its full size is reserved now because later chunks
  // cannot be moved.
  Put16(indx.data(), 4);
  indx[3] = kAviIndexOfIndexes;
  Put32(indx.data() + 8, options_.compressed ? kChunk00dc : kChunk00db);
  Put(indx.data(), indx.size());

  PutU32(kList);
  PutU32(4 + 8 + kDmlhSize);
  PutU32(kOdml);
  PutU32(kDmlh);
  PutU32(kDmlhSize);
  dmlhOffset_ = position_;
  std::vector<std::uint8_t> dmlh(kDmlhSize, 0);
  Put(dmlh.data(), dmlh.size());

  // The first RIFF starts at the beginning of the file. Its movi list stays open, so frames are
  // appended straight after the list's type code.
  riffOffset_ = 0;
  moviOffset_ = position_;
  PutU32(kList);
  PutU32(0);
  PutU32(kMovi);
  firstMoviCode_ = moviOffset_ + 8;
  // One test covers all the writes above. On failure file_ stays open, and the destructor removes
  // the temporary file.
  if (failed_) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Must follow EndSegment, which still needs the old riffOffset_ and moviOffset_ to patch the sizes
// of the segment it closes.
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

// Closes the open segment in a fixed order: ix00 is appended, the movi size is patched, idx1
// follows in the first segment, and the RIFF size is patched last. Each size is taken from
// position_ at that moment, so moving a step would change what a list contains.
bool AviWriter::EndSegment() {
  // The standard index of this segment, inside its movi list. Its offsets count from the movi
  // list, so that they fit 32 bits however large the file grows.
  const std::uint64_t base = moviOffset_;
  Segment segment;
  segment.indexOffset = position_;
  // An 8-byte chunk header, 24 bytes of fixed fields and 8 bytes per frame. Three frames give 56
  // bytes, of which the chunk's size field states 48.
  segment.indexSize = static_cast<std::uint32_t>(8 + 24 + 8 * entries_.size());
  segment.frames = static_cast<std::uint32_t>(entries_.size());
  std::vector<std::uint8_t> ix(segment.indexSize, 0);
  Put32(ix.data(), kIx00);
  Put32(ix.data() + 4, segment.indexSize - 8);
  Put16(ix.data() + 8, 2);
  ix[11] = kAviIndexOfChunks;
  Put32(ix.data() + 12, static_cast<std::uint32_t>(entries_.size()));
  Put32(ix.data() + 16, options_.compressed ? kChunk00dc : kChunk00db);
  Put64(ix.data() + 20, base);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::uint8_t* e = ix.data() + 32 + 8 * i;
    // Points at the frame's data, not its chunk header. The first frame of a segment is at 20: 12
    // bytes of list header and type code, then 8 of chunk header.
    Put32(e, static_cast<std::uint32_t>(entries_[i].offset - base));
    // The top bit marks a frame that is not a key frame. WriteFrame's size limit keeps that bit
    // free.
    Put32(e + 4, entries_[i].size | (entries_[i].keyFrame ? 0 : 0x80000000u));
  }
  Put(ix.data(), ix.size());
  segments_.push_back(segment);
  // Patched before idx1 is written, so the movi list includes ix00 but not idx1.
  PutU32At(moviOffset_ + 4, static_cast<std::uint32_t>(position_ - moviOffset_ - 8));
  if (segments_.size() == 1) {
    // idx1 of the AVI 1.0 part: offsets of the chunk headers from the 'movi' code.
    std::vector<std::uint8_t> idx1(8 + 16 * firstEntries_.size(), 0);
    Put32(idx1.data(), kIdx1);
    Put32(idx1.data() + 4, static_cast<std::uint32_t>(16 * firstEntries_.size()));
    for (std::size_t i = 0; i < firstEntries_.size(); ++i) {
      std::uint8_t* e = idx1.data() + 8 + 16 * i;
      Put32(e, options_.compressed ? kChunk00dc : kChunk00db);
      Put32(e + 4, firstEntries_[i].keyFrame ? kAviifKeyFrame : 0);
      // Here the chunk header is named, counted from the 'movi' code, so the first frame is at 4
      // where ix00 has 20 for it.
      Put32(e + 8, static_cast<std::uint32_t>(firstEntries_[i].offset - 8 - firstMoviCode_));
      Put32(e + 12, firstEntries_[i].size);
    }
    Put(idx1.data(), idx1.size());
    firstSegmentFrames_ = firstEntries_.size();
  }
  PutU32At(riffOffset_ + 4, static_cast<std::uint32_t>(position_ - riffOffset_ - 8));
  entries_.clear();
  return !failed_;
}

bool AviWriter::WriteFrame(const std::uint8_t* data, std::size_t size, bool keyFrame,
                           std::string* error) {
  if (!file_) {
    *error = "internal: the AVI file is not open";
    return false;
  }
  if (size > 0x7FFFFFF0u) {
    *error = "a frame of " + std::to_string(size) + " bytes is too large for an AVI chunk";
    return false;
  }
  // Room the indexes would need with this frame added. With 9 frames already in the first segment
  // that is 32 + 80 + 160 = 272 bytes; a later segment has no idx1 and needs 112.
  const std::uint64_t indexBytes =
      32 + 8 * (entries_.size() + 1) + (segments_.empty() ? 16 * (entries_.size() + 1) : 0);
  // A segment is closed only when it holds a frame, so a frame larger than the limit still gets
  // written, in a segment of its own.
  if (!entries_.empty() && position_ - riffOffset_ + 8 + size + indexBytes > options_.riffLimit) {
    // The open segment is not yet in segments_, hence the + 1. Refusing before anything is written
    // keeps the total within the entries reserved in the super-index.
    if (segments_.size() + 1 >= kSuperIndexEntries) {
      *error = "the AVI file is too large (more than " + std::to_string(kSuperIndexEntries) +
               " RIFF segments)";
      return false;
    }
    if (!EndSegment() || !BeginSegment()) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  }
  PutU32(options_.compressed ? kChunk00dc : kChunk00db);
  PutU32(static_cast<std::uint32_t>(size));
  // Built after the chunk header is written, so position_ is the offset of the data. The size
  // leaves out the pad byte that keeps the next chunk on an even offset.
  const Entry entry{position_, static_cast<std::uint32_t>(size), keyFrame};
  Put(data, size);
  if (size & 1) Put("", 1);
  entries_.push_back(entry);
  // segments_ stays empty until the first segment is closed, so this collects exactly the frames
  // idx1 has to list.
  if (segments_.empty()) firstEntries_.push_back(entry);
  ++totalFrames_;
  largestFrame_ = std::max(largestFrame_, static_cast<std::uint32_t>(size));
  if (failed_) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Overwrites the record in place, which is why the size must match: a longer one would run into
// the indx chunk behind it. It needs the file open, so it has to come before Finish.
bool AviWriter::UpdateFormat(const std::vector<std::uint8_t>& format, std::string* error) {
  if (!file_ || format.size() != options_.format.size()) {
    *error = "internal: the new format record differs in size";
    return false;
  }
  options_.format = format;
  if (!PutAt(strfOffset_, format.data(), format.size())) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool AviWriter::Finish(std::string* error) {
  if (!file_) {
    *error = "internal: the AVI file is not open";
    return false;
  }
  // The result is not tested here because a failure stays in failed_, which is checked after all
  // the patches.
  EndSegment();
  const double seconds = options_.rate ? static_cast<double>(options_.scale) / options_.rate : 0;
  std::uint8_t avih[16];
  // Microseconds per frame, rounded: rate 25 and scale 1 give 0.04 s and 40000. The next field is
  // the peak data rate, so a largest frame of 1000 bytes gives 25000 bytes per second.
  Put32(avih, static_cast<std::uint32_t>(seconds * 1e6 + 0.5));
  Put32(avih + 4, static_cast<std::uint32_t>(seconds > 0 ? largestFrame_ / seconds : 0));
  Put32(avih + 8, 0);
  Put32(avih + 12, kAvifHasIndex);
  PutAt(avihOffset_, avih, sizeof avih);
  // The main header counts the frames of the first RIFF, which is what idx1 covers. The stream
  // header and dmlh below get the total over all segments.
  PutU32At(avihOffset_ + 16, static_cast<std::uint32_t>(firstSegmentFrames_));
  PutU32At(avihOffset_ + 28, largestFrame_ + 8);
  PutU32At(strhOffset_ + 32, static_cast<std::uint32_t>(totalFrames_));
  PutU32At(strhOffset_ + 36, largestFrame_ + 8);
  PutU32At(indxOffset_ + 4, static_cast<std::uint32_t>(segments_.size()));
  std::vector<std::uint8_t> entries(16 * segments_.size());
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    Put64(entries.data() + 16 * i, segments_[i].indexOffset);
    Put32(entries.data() + 16 * i + 8, segments_[i].indexSize);
    Put32(entries.data() + 16 * i + 12, segments_[i].frames);
  }
  if (!entries.empty()) PutAt(indxOffset_ + 24, entries.data(), entries.size());
  PutU32At(dmlhOffset_, static_cast<std::uint32_t>(totalFrames_));
  if (failed_ || std::fflush(file_.get()) != 0 || std::ferror(file_.get())) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    Abandon();
    return false;
  }
  // Ownership is given up before closing, so the deleter cannot close the file twice and the
  // destructor's Abandon leaves the finished file alone. fclose is checked because buffered data
  // may fail to reach the disk only then.
  std::FILE* raw = file_.release();
  if (std::fclose(raw) != 0) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    RemovePartialFile(tempPath_);
    return false;
  }
  return RenameInto(tempPath_, finalPath_, error);
}

}  // namespace drk::tool
