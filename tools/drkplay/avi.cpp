// The AVI reader and writer of drkplay (RIFF AVI 1.0 and OpenDML).
#include "tools/drkplay/avi.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drk::tool {
namespace {

// Reads an AVI file into a table of frame positions, and writes one frame by frame. On the read
// side ReadAvi walks the RIFF chunks once, notes where the headers, indexes and movi lists lie,
// and then fills the table from an index or, failing that, by scanning the movi lists;
// ReadAviFrame later fetches one frame's bytes. On the write side the order is Open, WriteFrame
// for each frame, then Finish: Open lays down headers with zeros in the fields not yet known, and
// their saved offsets let later calls patch them. Output goes to a temporary file that gets its
// final name only when Finish succeeds.
constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kAvi = FourCC('A', 'V', 'I', ' ');
constexpr std::uint32_t kAvix = FourCC('A', 'V', 'I', 'X');
constexpr std::uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
constexpr std::uint32_t kStrl = FourCC('s', 't', 'r', 'l');
constexpr std::uint32_t kMovi = FourCC('m', 'o', 'v', 'i');
constexpr std::uint32_t kRec = FourCC('r', 'e', 'c', ' ');
constexpr std::uint32_t kAvih = FourCC('a', 'v', 'i', 'h');
constexpr std::uint32_t kStrh = FourCC('s', 't', 'r', 'h');
constexpr std::uint32_t kStrf = FourCC('s', 't', 'r', 'f');
constexpr std::uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
constexpr std::uint32_t kIndx = FourCC('i', 'n', 'd', 'x');
constexpr std::uint32_t kOdml = FourCC('o', 'd', 'm', 'l');
constexpr std::uint32_t kDmlh = FourCC('d', 'm', 'l', 'h');
constexpr std::uint32_t kVids = FourCC('v', 'i', 'd', 's');
constexpr std::uint32_t kIx00 = FourCC('i', 'x', '0', '0');
constexpr std::uint32_t kChunk00dc = FourCC('0', '0', 'd', 'c');
constexpr std::uint32_t kChunk00db = FourCC('0', '0', 'd', 'b');

constexpr std::uint32_t kAvihSize = 56;
constexpr std::uint32_t kStrhSize = 56;
constexpr std::uint32_t kDmlhSize = 248;
// The writer reserves room for this many 16-byte entries in the header before any frame is
// written, so it also bounds the RIFF segments in one file. The reserved chunk data is 24 + 16 *
// 256 = 4120 bytes.
constexpr std::uint32_t kSuperIndexEntries = 256;
constexpr std::uint32_t kSuperIndexSize = 24 + 16 * kSuperIndexEntries;
constexpr std::uint32_t kAviIndexOfIndexes = 0;
constexpr std::uint32_t kAviIndexOfChunks = 1;
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
// The largest format record kept: the header, a full colour table and some room for extra data.
constexpr std::uint32_t kMaxFormatBytes = 40 + 256 * 4 + 1024;
// Lists nest only a few levels deep in any AVI (RIFF > LIST movi > LIST rec).
constexpr int kMaxDepth = 4;

// These helpers build values byte by byte, lowest byte first, so they work on unaligned buffers
// and on hosts of either byte order.
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// All or nothing: a short read counts as failure. It seeks each time, so callers need not care
// where an earlier read left the file position.
bool ReadAt(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(data, 1, size, file) == size;
}

// Chunk ids of the video stream: two decimal digits and "db" or "dc".
bool IsVideoChunk(std::uint32_t id, int stream) {
  // Needs a stream number from 0 to 99: stream 12 gives '1' and '2'. ParseStrl refuses higher
  // ones, and the index readers and the scan run only once a video stream is known.
  const char tens = static_cast<char>('0' + stream / 10);
  const char ones = static_cast<char>('0' + stream % 10);
  // The first character of a code sits in its lowest byte, so the low half holds the digits and
  // the high half the kind of chunk.
  return (id & 0xFFFF) == FourCC(tens, ones, 0, 0) &&
         ((id >> 16) == (FourCC(0, 0, 'd', 'b') >> 16) ||
          (id >> 16) == (FourCC(0, 0, 'd', 'c') >> 16));
}

// One movi list as ParseRiff found it. Its chunks start 4 bytes after `code`, and `end` is already
// clamped to the file.
struct MoviList {
  std::uint64_t code;  // of the 'movi' code, the base of idx1 offsets
  std::uint64_t end;
};

// What the walk over the RIFF chunks collects. The index readers and ScanChunks need the video
// stream's number and the movi lists, so they may run only after ParseRiff has seen every segment.
// The file and the AviFile belong to the caller.
struct Parser {
  std::FILE* file = nullptr;
  AviFile* avi = nullptr;
  int streamCount = 0;
  std::uint64_t avihFrames = 0;
  std::uint64_t strhFrames = 0;
  std::uint64_t dmlhFrames = 0;
  std::uint64_t indxOffset = 0;
  // Zero doubles as "no super-index seen"; ReadAvi picks the index to try by it.
  std::uint32_t indxSize = 0;
  std::uint64_t idx1Offset = 0;
  std::uint32_t idx1Size = 0;
  bool haveIdx1 = false;
  std::vector<MoviList> movis;

  // Calls `visit`(id, data offset, data size, list type) for each chunk in [begin, end); sizes are
  // clamped to `end`, and a chunk reaching past the file marks it truncated.
  template <typename Visit>
  void Walk(std::uint64_t begin, std::uint64_t end, Visit&& visit) {
    std::uint64_t p = begin;
    // A tail of fewer than 8 bytes cannot hold a chunk header and is ignored.
    while (p + 8 <= end) {
      std::uint8_t head[12];
      if (!ReadAt(file, p, head, 8)) return;
      const std::uint32_t id = Le32(head);
      const std::uint64_t size = Le32(head + 4);
      const std::uint64_t data = p + 8;
      std::uint64_t dataEnd = data + size;
      // Tested before the clamp, so only a chunk that passes the end of the file counts as
      // truncation; one that merely overruns its parent list is shortened without that mark.
      if (dataEnd > avi->fileSize) avi->truncated = true;
      if (dataEnd > end) dataEnd = end;
      std::uint32_t listType = 0;
      if (id == kList || id == kRiff) {
        // A list too short to hold its type ends the walk. Visitors can therefore skip the type
        // with data + 4 and never pass the end of the list.
        if (dataEnd - data < 4 || !ReadAt(file, data, head + 8, 4)) return;
        listType = Le32(head + 8);
      }
      visit(id, data, dataEnd - data, listType);
      // Steps by the stored size, not the clamped one, plus the pad byte after odd sizes: a chunk
      // at 100 with 5 bytes of data has them at 108, and the next chunk starts at 114. An
      // overrunning chunk puts p at or beyond `end`, which ends the loop.
      p = data + size + (size & 1);
    }
  }

  void ParseStrl(std::uint64_t begin, std::uint64_t end) {
    // Every stream list takes a number, video or not, because the chunk ids in the movi lists
    // count streams in this order.
    const int stream = streamCount++;
    bool video = false;
    Walk(begin, end, [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t) {
      // The last field read ends at byte 36. Shorter records are refused, and bytes missing up to
      // the full size stay zero.
      if (id == kStrh && size >= 36) {
        std::uint8_t strh[kStrhSize] = {};
        if (!ReadAt(file, data, strh, std::min<std::uint64_t>(size, kStrhSize))) return;
        // The first video stream wins. Numbers above 99 do not fit the two digits of a chunk id.
        if (Le32(strh) != kVids || avi->videoStream >= 0 || stream > 99) return;
        video = true;
        avi->videoStream = stream;
        avi->handler = Le32(strh + 4);
        avi->scale = Le32(strh + 20);
        avi->rate = Le32(strh + 24);
        strhFrames = Le32(strh + 32);
      } else if (id == kStrf && video && avi->format.empty()) {
        avi->format.resize(std::min<std::uint64_t>(size, kMaxFormatBytes));
        if (!ReadAt(file, data, avi->format.data(), avi->format.size())) avi->format.clear();
      } else if (id == kIndx && video) {
        // Only the place is noted here; ReadOpenDmlIndex reads the entries after the whole file
        // has been walked.
        indxOffset = data;
        indxSize = static_cast<std::uint32_t>(size);
      }
    });
  }

  void ParseHdrl(std::uint64_t begin, std::uint64_t end) {
    Walk(begin, end,
         [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t listType) {
           if (id == kAvih && size >= 40) {
             std::uint8_t avih[40];
             if (!ReadAt(file, data, avih, sizeof avih)) return;
             avi->microSecPerFrame = Le32(avih);
             avihFrames = Le32(avih + 16);
           } else if (id == kList && listType == kStrl) {
             ParseStrl(data + 4, data + size);
           } else if (id == kList && listType == kOdml) {
             ParseOdml(data + 4, data + size);
           }
         });
  }

  void ParseOdml(std::uint64_t begin, std::uint64_t end) {
    Walk(begin, end, [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t) {
      std::uint8_t dmlh[4];
      if (id == kDmlh && size >= 4 && ReadAt(file, data, dmlh, 4)) {
        dmlhFrames = Le32(dmlh);
        avi->openDml = true;
      }
    });
  }

  // Stream headers and idx1 are taken from the first RIFF segment alone, while movi lists are
  // gathered from every segment, in file order.
  void ParseRiff(std::uint64_t begin, std::uint64_t end, bool first) {
    Walk(begin, end,
         [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t listType) {
           if (id == kList && listType == kHdrl && first) {
             ParseHdrl(data + 4, data + size);
           } else if (id == kList && listType == kMovi) {
             // The list is not entered here: with a usable index its chunks never need to be
             // walked.
             movis.push_back({data, data + size});
           } else if (id == kList && listType == kOdml && first) {
             ParseOdml(data + 4, data + size);
           } else if (id == kIdx1 && first && !haveIdx1) {
             haveIdx1 = true;
             idx1Offset = data;
             idx1Size = static_cast<std::uint32_t>(size);
           }
         });
  }

  // Adds a frame from an index when its chunk lies inside the file; false otherwise.
  bool AddIndexed(std::uint64_t offset, std::uint64_t size, bool key) {
    // The order of the tests matters: `offset` is known not to exceed the file size before the
    // subtraction, so that cannot wrap. In a file of 1000 bytes, offset 990 with size 20 fails
    // because 20 > 10. Offsets below 8 leave no room for the chunk header before the data.
    if (offset < 8 || offset > avi->fileSize || size > avi->fileSize - offset) return false;
    avi->frames.push_back({offset, static_cast<std::uint32_t>(size), key});
    return true;
  }

  // The OpenDML indexes: the super-index in the stream header names one standard index per
  // segment. False when any part is missing or names places outside the file.
  bool ReadOpenDmlIndex() {
    // The super-index has a 24-byte head, then 16 bytes per entry: the 64-bit position of a
    // standard index, its size and a duration. Frames added before a failure stay in the table, so
    // the caller must clear it when this returns false.
    if (indxSize < 24) return false;
    // The cap limits the allocation when the stored size is absurd: 64 * 4120 = 263680 bytes. An
    // entry count beyond what was read is refused below.
    std::vector<std::uint8_t> indx(std::min<std::uint32_t>(indxSize, kSuperIndexSize * 64));
    if (!ReadAt(file, indxOffset, indx.data(), indx.size())) return false;
    const std::uint32_t longs = Le16(indx.data());
    if (longs != 4 || indx[3] != kAviIndexOfIndexes) return false;
    const std::uint64_t count = Le32(indx.data() + 4);
    if (count == 0 || count > (indx.size() - 24) / 16) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = indx.data() + 24 + 16 * i;
      const std::uint64_t at = Le64(e);
      std::uint8_t head[32];
      // Each standard index needs at least its 8-byte chunk header and 24-byte head inside the
      // file. Comparing the remainder avoids an overflow in at + 32 for a huge position.
      if (at > avi->fileSize || avi->fileSize - at < sizeof head) return false;
      if (!ReadAt(file, at, head, sizeof head)) return false;
      const std::uint64_t chunkSize = Le32(head + 4);
      const std::uint32_t entryLongs = Le16(head + 8);
      if (head[11] != kAviIndexOfChunks || entryLongs < 2 || chunkSize < 24) return false;
      const std::uint64_t entries = Le32(head + 12);
      const std::uint64_t base = Le64(head + 20);
      const std::uint64_t entryBytes = 4 * static_cast<std::uint64_t>(entryLongs);
      // Dividing, rather than multiplying the count, keeps the check free of overflow. After it
      // entries * entryBytes is below 4 GiB, and the next test holds it to the file's size before
      // the table is allocated.
      if (entries > (chunkSize - 24) / entryBytes) return false;
      if (at + 32 + entries * entryBytes > avi->fileSize) return false;
      std::vector<std::uint8_t> table(entries * entryBytes);
      if (!table.empty() && !ReadAt(file, at + 32, table.data(), table.size())) return false;
      for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint8_t* entry = table.data() + k * entryBytes;
        // The top bit marks a frame that is not a key frame and the other 31 bits are the size:
        // 0x80000400 is 1024 bytes, not a key frame. The entry's offset already points at the
        // data, so no 8 is added, unlike in idx1.
        const std::uint32_t sizeWord = Le32(entry + 4);
        if (!AddIndexed(base + Le32(entry), sizeWord & 0x7FFFFFFFu, (sizeWord >> 31) == 0)) {
          return false;
        }
      }
    }
    return true;
  }

  // idx1: offsets from the first movi list's 'movi' code, or (some writers) from the file start.
  bool ReadIdx1() {
    if (movis.empty() || idx1Size < 16) return false;
    // Entries are 16 bytes: chunk id, flags, offset and size. A partial entry at the end is
    // dropped by the division.
    const std::uint64_t count = idx1Size / 16;
    std::vector<std::uint8_t> table(count * 16);
    if (!ReadAt(file, idx1Offset, table.data(), table.size())) return false;
    std::uint64_t base = 0;
    bool baseKnown = false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = table.data() + 16 * i;
      const std::uint32_t id = Le32(e);
      if (!IsVideoChunk(id, avi->videoStream)) continue;
      const std::uint64_t offset = Le32(e + 8);
      // The first entry of the video stream settles the base for all the others: the one that
      // finds the entry's own chunk id at the resulting place is taken. With the 'movi' code at
      // 4000 and an offset of 4, the id is looked for at 4004 and then at 4.
      if (!baseKnown) {
        std::uint8_t head[4];
        const std::uint64_t candidates[2] = {movis[0].code, 0};
        for (std::uint64_t c : candidates) {
          if (ReadAt(file, c + offset, head, 4) && Le32(head) == id) {
            base = c;
            baseKnown = true;
            break;
          }
        }
        // Neither base leads to the chunk, so no offset in this index can be used.
        if (!baseKnown) return false;
      }
      // idx1 offsets point at the chunk header, while a frame's offset is that of its data, 8
      // bytes later.
      if (!AddIndexed(base + offset + 8, Le32(e + 12), (Le32(e + 4) & kAviifKeyFrame) != 0)) {
        return false;
      }
    }
    return true;
  }

  // The fallback without a usable index: takes the frames in file order from the chunk headers
  // themselves, going into 'rec ' lists on the way.
  void ScanChunks(std::uint64_t begin, std::uint64_t end, int depth) {
    Walk(begin, end,
         [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t listType) {
           // The depth limit bounds the recursion on a file with endlessly nested lists; a deeper
           // list is passed over, as its id is not that of a video chunk.
           if (id == kList && listType == kRec && depth < kMaxDepth) {
             ScanChunks(data + 4, data + size, depth + 1);
           } else if (IsVideoChunk(id, avi->videoStream)) {
             std::uint8_t head[4];
             // The stored size, not the clamped one: a chunk cut off by the end of the file is
             // left out.
             if (!ReadAt(file, data - 4, head, 4)) return;
             const std::uint64_t stored = Le32(head);
             if (stored <= size) avi->frames.push_back({data, static_cast<std::uint32_t>(stored)});
           }
         });
  }
};

}  // namespace

// Gives the four characters, lowest byte first, or the whole code in hex as soon as one is not
// printable ASCII: code 3 becomes "0x00000003".
std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    if (c < 32 || c > 126) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", code);
      return hex;
    }
    text.push_back(c);
  }
  return text;
}

// Fills exactly 40 bytes, which the caller must provide. Writing field by field keeps the layout
// independent of struct padding, and a negative height survives the trip through unsigned and back
// in GetBitmapHeader.
void PutBitmapHeader(const BitmapHeader& h, std::uint8_t* b) {
  Put32(b, h.size);
  Put32(b + 4, static_cast<std::uint32_t>(h.width));
  Put32(b + 8, static_cast<std::uint32_t>(h.height));
  Put16(b + 12, h.planes);
  Put16(b + 14, h.bitCount);
  Put32(b + 16, h.compression);
  Put32(b + 20, h.sizeImage);
  Put32(b + 24, static_cast<std::uint32_t>(h.xPelsPerMeter));
  Put32(b + 28, static_cast<std::uint32_t>(h.yPelsPerMeter));
  Put32(b + 32, h.clrUsed);
  Put32(b + 36, h.clrImportant);
}

BitmapHeader GetBitmapHeader(const std::uint8_t* b) {
  BitmapHeader h;
  h.size = Le32(b);
  h.width = static_cast<std::int32_t>(Le32(b + 4));
  h.height = static_cast<std::int32_t>(Le32(b + 8));
  h.planes = Le16(b + 12);
  h.bitCount = Le16(b + 14);
  h.compression = Le32(b + 16);
  h.sizeImage = Le32(b + 20);
  h.xPelsPerMeter = static_cast<std::int32_t>(Le32(b + 24));
  h.yPelsPerMeter = static_cast<std::int32_t>(Le32(b + 28));
  h.clrUsed = Le32(b + 32);
  h.clrImportant = Le32(b + 36);
  return h;
}

// The stream's own ratio comes first because it is exact: 30000 / 1001 is about 29.97. The main
// header's microseconds are the fallback, 40000 giving 25, and 0 means the rate is unknown.
double AviFile::FramesPerSecond() const {
  if (scale != 0 && rate != 0) return static_cast<double>(rate) / scale;
  if (microSecPerFrame != 0) return 1e6 / microSecPerFrame;
  return 0;
}

// On success the open file is handed over for ReadAviFrame. On failure it is closed, `fileOut` is
// untouched and `avi` may be partly filled.
bool ReadAvi(const std::string& path, AviFile* avi, FilePtr* fileOut, std::string* error) {
  *avi = AviFile{};
  avi->path = path;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (fseeko(file.get(), 0, SEEK_END) != 0) {
    *error = "cannot read the file";
    return false;
  }
  avi->fileSize = static_cast<std::uint64_t>(ftello(file.get()));
  std::uint8_t head[12];
  if (avi->fileSize < 12 || !ReadAt(file.get(), 0, head, 12) || Le32(head) != kRiff ||
      Le32(head + 8) != kAvi) {
    *error = "not an AVI file (no RIFF AVI header)";
    return false;
  }
  Parser parser;
  parser.file = file.get();
  parser.avi = avi;
  std::uint64_t p = 0;
  bool first = true;
  // The first segment must have the form 'AVI ' and the later ones 'AVIX'. Anything else after a
  // good segment ends the loop without an error, so trailing data does not spoil the file.
  while (p + 12 <= avi->fileSize) {
    if (!ReadAt(file.get(), p, head, 12) || Le32(head) != kRiff) break;
    const std::uint64_t size = Le32(head + 4);
    const std::uint32_t form = Le32(head + 8);
    if (form != (first ? kAvi : kAvix)) break;
    std::uint64_t end = p + 8 + size;
    if (end > avi->fileSize) {
      avi->truncated = true;
      end = avi->fileSize;
    }
    parser.ParseRiff(p + 12, end, first);
    first = false;
    p += 8 + size + (size & 1);
  }
  if (avi->videoStream < 0) {
    *error = "the AVI file has no video stream";
    return false;
  }
  if (avi->format.size() < kBitmapHeaderBytes) {
    *error = "the video format record is " + std::to_string(avi->format.size()) +
             " bytes long, shorter than a BITMAPINFOHEADER";
    return false;
  }
  avi->header = GetBitmapHeader(avi->format.data());
  const std::int64_t height = avi->header.height;
  // A negative height marks a top-down bitmap and is allowed down to -32768; zero is not.
  if (avi->header.width <= 0 || avi->header.width > 32768 || height == 0 || height > 32768 ||
      height < -32768) {
    *error = "the video format gives an unusable picture size of " +
             std::to_string(avi->header.width) + " x " + std::to_string(avi->header.height);
    return false;
  }
  // The three counts can differ: the main header may cover the first segment only, as in files
  // from AviWriter, so the largest is taken.
  avi->announcedFrames = std::max({parser.avihFrames, parser.strhFrames, parser.dmlhFrames});
  // The super-index first, then idx1; an index that is present but names places outside the
  // file is broken, and then the movi lists are walked instead.
  if (parser.indxSize != 0) {
    if (parser.ReadOpenDmlIndex()) {
      avi->indexSource = AviIndexSource::kOpenDml;
    } else {
      avi->indexBroken = true;
    }
  } else if (parser.haveIdx1) {
    if (parser.ReadIdx1()) {
      avi->indexSource = AviIndexSource::kIdx1;
    } else {
      avi->indexBroken = true;
    }
  }
  if (avi->indexBroken || (parser.indxSize == 0 && !parser.haveIdx1)) {
    // A broken index may have added frames before it failed; without this the scan would list them
    // twice.
    avi->frames.clear();
    avi->indexSource = AviIndexSource::kScan;
    for (const MoviList& movi : parser.movis) parser.ScanChunks(movi.code + 4, movi.end, 0);
  }
  // Fewer frames than announced counts as truncation even when no chunk runs past the end of the
  // file.
  if (avi->frames.size() < avi->announcedFrames) avi->truncated = true;
  if (avi->truncated) {
    // The larger of the two counts is named as the total, so that a header announcing 0 frames
    // with 50 found reads "50 of 50".
    avi->damage =
        "the file is truncated: " + std::to_string(avi->frames.size()) + " of " +
        std::to_string(std::max<std::uint64_t>(avi->announcedFrames, avi->frames.size())) +
        " frames are present";
  } else if (avi->indexBroken) {
    avi->damage = "the index names chunks outside the file or not of the video stream; the " +
                  std::to_string(avi->frames.size()) +
                  " frames were found by scanning the movi list";
  }
  *fileOut = std::move(file);
  return true;
}

// A frame of size zero succeeds with an empty buffer and no read. `data` is resized, so one vector
// can serve many frames.
bool ReadAviFrame(std::FILE* file, const AviFrame& frame, std::vector<std::uint8_t>* data) {
  data->resize(frame.size);
  return frame.size == 0 || ReadAt(file, frame.offset, data->data(), frame.size);
}

// ---------------------------------------------------------------------------------------------
// Writer.

std::string TemporaryNameFor(const std::string& path) {
  // The temporary file stays in the target's directory, so the rename never crosses file systems,
  // and the process id keeps concurrent runs apart: "out/a.avi" in process 42 gives
  // "out/.a.avi.part42".
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".part" + std::to_string(static_cast<long>(getpid()));
}

bool RenameInto(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *error = std::string("cannot rename the finished file into place: ") + std::strerror(errno);
    // Removed only after the error text is built, since this call may change errno.
    std::remove(from.c_str());
    return false;
  }
  return true;
}

AviWriter::~AviWriter() {
  Abandon();
}

// Drops an unfinished output. It does nothing once file_ is empty, so the destructor leaves a file
// alone that Finish has completed.
void AviWriter::Abandon() {
  if (file_) {
    file_.reset();
    std::remove(tempPath_.c_str());
  }
}

// A failure sticks: every later write returns false at once. This lets callers issue a run of
// writes and test failed_ once at the end. position_ tracks the append point, from which all saved
// offsets are taken.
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

// Overwrites bytes already written, then seeks back to position_ so that the next Put appends.
// position_ itself does not move.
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

bool AviWriter::Open(const std::string& path, const AviWriterOptions& options, std::string* error) {
  options_ = options;
  finalPath_ = path;
  tempPath_ = TemporaryNameFor(path);
  // Checked before the file is created, so this failure leaves nothing on disk.
  if (options_.format.size() < kBitmapHeaderBytes) {
    *error = "internal: the video format record is too short";
    return false;
  }
  file_.reset(std::fopen(tempPath_.c_str(), "wb"));
  if (!file_) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    return false;
  }
  const BitmapHeader header = GetBitmapHeader(options_.format.data());
  const std::uint32_t formatSize = static_cast<std::uint32_t>(options_.format.size());
  // These sizes are written once and not patched, so they must match the writes below byte for
  // byte. With a 40-byte format: 4 + 8 + 56 + 8 + 40 + 0 + 8 + 4120 = 4244 for the stream list,
  // and 4588 for the header list around it.
  const std::uint32_t strlSize =
      4 + 8 + kStrhSize + 8 + formatSize + (formatSize & 1) + 8 + kSuperIndexSize;
  const std::uint32_t hdrlSize = 4 + 8 + kAvihSize + 8 + strlSize + 8 + 4 + 8 + kDmlhSize;

  PutU32(kRiff);
  // Zero for now: EndSegment writes the real size here, as it does for the movi list.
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
  // The main header holds the picture's height without a sign; the row order remains in the format
  // record alone.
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
  // The pad byte after an odd record is counted in strlSize but not in the chunk's own size.
  if (formatSize & 1) Put("", 1);
  PutU32(kIndx);
  PutU32(kSuperIndexSize);
  indxOffset_ = position_;
  // The full table is reserved with a count of zero; Finish fills in the count and the entries in
  // use.
  std::vector<std::uint8_t> indx(kSuperIndexSize, 0);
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

  riffOffset_ = 0;
  moviOffset_ = position_;
  PutU32(kList);
  PutU32(0);
  PutU32(kMovi);
  // Kept apart from moviOffset_, which moves on with each segment, because idx1 offsets count from
  // the first list.
  firstMoviCode_ = moviOffset_ + 8;
  if (failed_) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Starts a further segment, which carries no headers. EndSegment must come first: it patches sizes
// through riffOffset_ and moviOffset_, which are replaced here.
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

// Closes the open segment in a fixed order: the standard index goes inside the movi list, then the
// list's size is patched, then idx1 follows outside the list in the first segment, and the RIFF
// size comes last so that it covers all of them.
bool AviWriter::EndSegment() {
  // The standard index of this segment, inside its movi list. Its offsets count from the movi
  // list, so that they fit 32 bits however large the file grows.
  const std::uint64_t base = moviOffset_;
  Segment segment;
  segment.indexOffset = position_;
  // Chunk header, index head and 8 bytes per frame: 24 frames take 8 + 24 + 192 = 224 bytes.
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
    // Counts to the frame's data: the first frame of a segment is at 20, after the list's 12 bytes
    // and the chunk header's 8.
    Put32(e, static_cast<std::uint32_t>(entries_[i].offset - base));
    // The top bit is free for the flag because WriteFrame refuses sizes that would reach it.
    Put32(e + 4, entries_[i].size | (entries_[i].keyFrame ? 0 : 0x80000000u));
  }
  Put(ix.data(), ix.size());
  segments_.push_back(segment);
  // Must come before idx1 is appended, or the list's size would take it in.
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
      // From the data back to the chunk header, counted from the 'movi' code: the first frame of
      // the file gets 4.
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
  // Estimates the index space the segment needs with this frame included; idx1 counts only while
  // the first segment is open. With 100 frames already there: 32 + 8 * 101 + 16 * 101 = 2456
  // bytes.
  const std::uint64_t indexBytes =
      32 + 8 * (entries_.size() + 1) + (segments_.empty() ? 16 * (entries_.size() + 1) : 0);
  // A segment takes at least one frame even if that alone passes the limit; otherwise empty
  // segments would be started.
  if (!entries_.empty() && position_ - riffOffset_ + 8 + size + indexBytes > options_.riffLimit) {
    // segments_ holds the closed segments and the open one adds 1, so the 256th is the last.
    // Nothing is written in this case and failed_ stays clear, so Finish can still complete the
    // file with the frames so far.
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
  // Made after the chunk header is written, so the offset is that of the data, as both index
  // formats here expect.
  const Entry entry{position_, static_cast<std::uint32_t>(size), keyFrame};
  Put(data, size);
  if (size & 1) Put("", 1);
  entries_.push_back(entry);
  // entries_ is emptied with each segment; this second list keeps those of the first for idx1.
  if (segments_.empty()) firstEntries_.push_back(entry);
  ++totalFrames_;
  largestFrame_ = std::max(largestFrame_, static_cast<std::uint32_t>(size));
  if (failed_) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Replaces the format record in place between Open and Finish. Its length must not change, since
// everything after it is already laid out.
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
  // The result is not tested here because a failure sticks in failed_, which is checked after all
  // the patches.
  EndSegment();
  // Seconds per frame: scale 1 and rate 25 give 0.04, stored as 40000 microseconds. A largest
  // frame of 10000 bytes then gives 250000 bytes per second, an upper bound rather than an
  // average. A zero rate stores zeros.
  const double seconds = options_.rate ? static_cast<double>(options_.scale) / options_.rate : 0;
  std::uint8_t avih[16];
  Put32(avih, static_cast<std::uint32_t>(seconds * 1e6 + 0.5));
  Put32(avih + 4, static_cast<std::uint32_t>(seconds > 0 ? largestFrame_ / seconds : 0));
  Put32(avih + 8, 0);
  Put32(avih + 12, kAvifHasIndex);
  PutAt(avihOffset_, avih, sizeof avih);
  // The main header counts the frames of the first segment only; the stream header and 'dmlh'
  // below get the total.
  PutU32At(avihOffset_ + 16, static_cast<std::uint32_t>(firstSegmentFrames_));
  // The buffer size a reader should provide, with the 8-byte chunk header included.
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
  // The flush brings out errors of data still buffered while the file can be abandoned in one
  // step.
  if (failed_ || std::fflush(file_.get()) != 0 || std::ferror(file_.get())) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    Abandon();
    return false;
  }
  // Taken out of the owner so that the result of fclose can be tested; a late write error may show
  // only there. With file_ now empty, Abandon no longer removes the file, so the failure path does
  // it itself.
  std::FILE* raw = file_.release();
  if (std::fclose(raw) != 0) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    std::remove(tempPath_.c_str());
    return false;
  }
  return RenameInto(tempPath_, finalPath_, error);
}

}  // namespace drk::tool
