// SPDX-License-Identifier: BSD-2-Clause
// The AVI reader of drkplay (RIFF AVI 1.0 and OpenDML).
#include "media/avi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/avi_riff.h"

namespace drk::media {

using namespace riff;

namespace {
// The stream number of a chunk id: its two leading decimal digits; -1 for other ids.
int ChunkStream(std::uint32_t id) {
  const int tens = static_cast<int>(id & 0xFF) - '0';
  const int ones = static_cast<int>((id >> 8) & 0xFF) - '0';
  if (tens < 0 || tens > 9 || ones < 0 || ones > 9) return -1;
  return tens * 10 + ones;
}

// Chunk ids of the video stream: two decimal digits and "db" or "dc".
bool IsVideoChunk(std::uint32_t id, int stream) {
  return ChunkStream(id) == stream && ((id >> 16) == (FourCC(0, 0, 'd', 'b') >> 16) ||
                                       (id >> 16) == (FourCC(0, 0, 'd', 'c') >> 16));
}

struct MoviList {
  std::uint64_t code;  // of the 'movi' code, the base of idx1 offsets
  std::uint64_t end;
};

// The chunk lists an index or a scan fills, by stream number; the video's takes only db and dc
// chunks, the others any chunk of their number.
struct ChunkLists {
  int video = -1;
  std::vector<AviFrame>* videoList = nullptr;
  std::vector<std::pair<int, std::vector<AviFrame>*>> others;

  std::vector<AviFrame>* For(std::uint32_t id) const {
    if (IsVideoChunk(id, video)) return videoList;
    const int stream = ChunkStream(id);
    if (stream < 0 || stream == video) return nullptr;
    for (const auto& [number, list] : others) {
      if (number == stream) return list;
    }
    return nullptr;
  }
  void Clear() const {
    if (videoList != nullptr) videoList->clear();
    for (const auto& other : others) other.second->clear();
  }
};

// Where a stream's OpenDML super-index lies.
struct SuperIndex {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

struct Parser {
  std::FILE* file = nullptr;
  AviFile* avi = nullptr;
  int streamCount = 0;
  std::uint64_t avihFrames = 0;
  std::uint64_t strhFrames = 0;
  std::uint64_t dmlhFrames = 0;
  SuperIndex videoIndex;
  std::vector<SuperIndex> streamIndexes;  // of avi->streams, in the same order
  std::uint64_t idx1Offset = 0;
  std::uint32_t idx1Size = 0;
  bool haveIdx1 = false;
  std::vector<MoviList> movis;
  bool namedOutside = false;  // an index entry read names a chunk outside the file

  // Calls `visit`(id, data offset, data size, list type) for each chunk in [begin, end); sizes are
  // clamped to `end`, and a chunk reaching past the file marks it truncated.
  template <typename Visit>
  void Walk(std::uint64_t begin, std::uint64_t end, Visit&& visit) {
    std::uint64_t p = begin;
    while (p + 8 <= end) {
      std::uint8_t head[12];
      if (!ReadAt(file, p, head, 8)) return;
      const std::uint32_t id = Le32(head);
      const std::uint64_t size = Le32(head + 4);
      const std::uint64_t data = p + 8;
      std::uint64_t dataEnd = data + size;
      if (dataEnd > avi->fileSize) avi->truncated = true;
      if (dataEnd > end) dataEnd = end;
      // A list too short for its type is passed over as a chunk.
      std::uint32_t listType = 0;
      if ((id == kList || id == kRiff) && dataEnd - data >= 4) {
        if (!ReadAt(file, data, head + 8, 4)) return;
        listType = Le32(head + 8);
      }
      visit(id, data, dataEnd - data, listType);
      p = data + size + (size & 1);
    }
  }

  // Reads `size` bytes at `offset` (at most `limit`) into `bytes`; empty when they cannot be read.
  void Keep(std::uint64_t offset, std::uint64_t size, std::uint64_t limit,
            std::vector<std::uint8_t>* bytes) {
    bytes->resize(std::min(size, limit));
    if (!ReadAt(file, offset, bytes->data(), bytes->size())) bytes->clear();
  }

  void ParseStrl(std::uint64_t begin, std::uint64_t end) {
    const int stream = streamCount++;
    bool video = false;
    AviStream other;
    SuperIndex otherIndex;
    bool haveHeader = false;
    Walk(begin, end, [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t) {
      if (id == kStrh && size >= 36 && !haveHeader) {
        std::uint8_t strh[kStrhSize] = {};
        if (!ReadAt(file, data, strh, std::min<std::uint64_t>(size, kStrhSize))) return;
        haveHeader = true;
        if (stream > 99) return;
        if (Le32(strh) == kVids && avi->videoStream < 0) {
          video = true;
          avi->videoStream = stream;
          avi->handler = Le32(strh + 4);
          avi->scale = Le32(strh + 20);
          avi->rate = Le32(strh + 24);
          avi->start = Le32(strh + 28);
          strhFrames = Le32(strh + 32);
          return;
        }
        other.number = stream;
        Keep(data, size, kMaxStreamHeaderBytes, &other.header);
        if (other.header.size() < kStrhSize) other.header.resize(kStrhSize, 0);
        other.stream = GetStreamHeader(other.header.data());
      } else if (id == kStrf && video && avi->format.empty()) {
        Keep(data, size, kMaxFormatBytes, &avi->format);
        avi->formatOffset = data;
      } else if (id == kStrf && !video && other.format.empty()) {
        Keep(data, size, kMaxFormatBytes, &other.format);
        other.formatBytes = size;
      } else if (id == kStrn && !video && other.name.empty()) {
        std::vector<std::uint8_t> name;
        Keep(data, size, 256, &name);
        other.name.assign(name.begin(), std::find(name.begin(), name.end(), 0));
      } else if (id == kVprp && video && avi->videoProperties.empty()) {
        // The header and two fields' descriptions; a longer chunk is kept in full up to the
        // largest format record.
        Keep(data, size, kMaxFormatBytes, &avi->videoProperties);
        ReadVideoProperties(avi->videoProperties.data(), avi->videoProperties.size(),
                            &avi->displayAspect, &avi->fieldsPerFrame);
        avi->fieldOrder =
            VideoPropertiesFieldOrder(avi->videoProperties.data(), avi->videoProperties.size());
      } else if (id == kIndx) {
        (video ? videoIndex : otherIndex) = {data, static_cast<std::uint32_t>(size)};
      }
    });
    if (video || other.header.empty()) return;
    other.audio = other.stream.type == kAuds &&
                  GetWaveFormat(other.format.data(), other.format.size(), &other.wave);
    // Some writers leave dwSampleSize 0 for PCM, whose samples are its blocks all the same.
    const std::uint16_t tag = other.wave.subFormat;
    const bool pcm = tag == kWaveFormatPcm || tag == kWaveFormatFloat || tag == 6 || tag == 7;
    if (other.audio && pcm && other.stream.sampleSize == 0) {
      other.stream.sampleSize = other.wave.blockAlign;
    }
    avi->streams.push_back(std::move(other));
    streamIndexes.push_back(otherIndex);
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

  void ParseRiff(std::uint64_t begin, std::uint64_t end, bool first) {
    Walk(begin, end,
         [&](std::uint32_t id, std::uint64_t data, std::uint64_t size, std::uint32_t listType) {
           if (id == kList && listType == kHdrl && first) {
             ParseHdrl(data + 4, data + size);
           } else if (id == kList && listType == kMovi) {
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

  // Adds a chunk from an index when it lies inside the file; false otherwise.
  bool AddIndexed(std::vector<AviFrame>* list, std::uint64_t offset, std::uint64_t size, bool key) {
    if (offset < 8 || offset > avi->fileSize || size > avi->fileSize - offset) {
      namedOutside = true;
      return false;
    }
    list->push_back({offset, static_cast<std::uint32_t>(size), key});
    return true;
  }

  // One stream's OpenDML indexes: its super-index names one standard index per segment. False
  // when any part is missing or names places outside the file; `list` then holds the entries read
  // before it.
  bool ReadOpenDmlIndex(const SuperIndex& super, bool video, std::vector<AviFrame>* list) {
    if (super.size < 24) return false;
    std::vector<std::uint8_t> indx(std::min<std::uint32_t>(super.size, kSuperIndexSize * 64));
    if (!ReadAt(file, super.offset, indx.data(), indx.size())) return false;
    const std::uint32_t longs = Le16(indx.data());
    if (longs != 4 || indx[3] != kAviIndexOfIndexes) return false;
    const std::uint64_t count = Le32(indx.data() + 4);
    if (count > (indx.size() - 24) / 16) return false;
    // A video stream without a standard index has lost it; another stream may have no chunks.
    if (count == 0 && video) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = indx.data() + 24 + 16 * i;
      const std::uint64_t at = Le64(e);
      std::uint8_t head[32];
      if (at > avi->fileSize || avi->fileSize - at < sizeof head) return false;
      if (!ReadAt(file, at, head, sizeof head)) return false;
      const std::uint64_t chunkSize = Le32(head + 4);
      const std::uint32_t entryLongs = Le16(head + 8);
      if (head[11] != kAviIndexOfChunks || entryLongs < 2 || chunkSize < 24) return false;
      const std::uint64_t entries = Le32(head + 12);
      const std::uint64_t base = Le64(head + 20);
      const std::uint64_t entryBytes = 4 * static_cast<std::uint64_t>(entryLongs);
      if (entries > (chunkSize - 24) / entryBytes) return false;
      if (at + 32 + entries * entryBytes > avi->fileSize) return false;
      std::vector<std::uint8_t> table(entries * entryBytes);
      if (!table.empty() && !ReadAt(file, at + 32, table.data(), table.size())) return false;
      for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint8_t* entry = table.data() + k * entryBytes;
        const std::uint32_t sizeWord = Le32(entry + 4);
        if (!AddIndexed(list, base + Le32(entry), sizeWord & 0x7FFFFFFFu, (sizeWord >> 31) == 0)) {
          return false;
        }
      }
    }
    return true;
  }

  // idx1: offsets from the first movi list's 'movi' code, or (some writers) from the file start.
  // False when an entry names a place outside the file; the lists then hold the entries before it.
  bool ReadIdx1(const ChunkLists& lists) {
    if (movis.empty() || idx1Size < 16) return false;
    const std::uint64_t count = idx1Size / 16;
    std::vector<std::uint8_t> table(count * 16);
    if (!ReadAt(file, idx1Offset, table.data(), table.size())) return false;
    std::uint64_t base = 0;
    bool baseKnown = false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = table.data() + 16 * i;
      const std::uint32_t id = Le32(e);
      std::vector<AviFrame>* list = lists.For(id);
      if (list == nullptr) continue;
      const std::uint64_t offset = Le32(e + 8);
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
        if (!baseKnown) return false;
      }
      if (!AddIndexed(list, base + offset + 8, Le32(e + 12), (Le32(e + 4) & kAviifKeyFrame) != 0)) {
        return false;
      }
    }
    return true;
  }

  // Places where a scan of the movi lists met a chunk header that fits no chunk (a size past its
  // list), and the header after it where the scan took up again.
  struct Resync {
    std::uint64_t lost;
    std::uint64_t found;
  };
  std::vector<Resync> resyncs;

  // Letters, digits and spaces: what every chunk id is made of.
  static bool PlausibleId(std::uint32_t id) {
    for (int i = 0; i < 4; ++i) {
      const int c = static_cast<int>((id >> (8 * i)) & 0xFF);
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == ' ')) {
        return false;
      }
    }
    return true;
  }

  // Whether the bytes at `p` (12 of them when `typed`, else 8) begin a chunk that fits before
  // `end`, with an id of letters, digits and spaces, that a scan takes up again at: a chunk of
  // `lists`, a standard index, JUNK or a rec list.
  static bool Resumes(const ChunkLists& lists, const std::uint8_t* head, std::uint64_t p,
                      std::uint64_t end, bool typed) {
    const std::uint32_t id = Le32(head);
    if (p + 8 + Le32(head + 4) > end || !PlausibleId(id)) return false;
    if (lists.For(id) != nullptr || id == FourCC('J', 'U', 'N', 'K')) return true;
    if ((id & 0xFFFF) == (kIx00 & 0xFFFF)) return true;
    return id == kList && typed && Le32(head + 8) == kRec;
  }

  // The next place in [from, end) where a scan can take up again; `end` when there is none.
  std::uint64_t NextHeader(const ChunkLists& lists, std::uint64_t from, std::uint64_t end) {
    constexpr std::uint64_t kBlock = 1 << 16;
    std::vector<std::uint8_t> block(kBlock + 12);
    for (std::uint64_t at = from; at + 8 <= end; at += kBlock) {
      const std::size_t n = static_cast<std::size_t>(std::min(kBlock + 12, end - at));
      if (!ReadAt(file, at, block.data(), n)) return end;
      for (std::size_t i = 0; i < kBlock && i + 8 <= n; ++i) {
        if (Resumes(lists, block.data() + i, at + i, end, i + 12 <= n)) return at + i;
      }
    }
    return end;
  }

  // Walks the chunks of [begin, end), into rec lists, adding each whole chunk `lists` takes. A
  // header whose size runs past the list does not end the walk: it takes up again at the next
  // header found.
  void ScanChunks(const ChunkLists& lists, std::uint64_t begin, std::uint64_t end, int depth) {
    std::uint64_t p = begin;
    bool oddBefore = false;  // the chunk before p has an odd size: a writer may leave out the pad
    while (p + 8 <= end) {
      std::uint8_t head[12];
      if (!ReadAt(file, p, head, 8)) return;
      const std::uint32_t id = Le32(head);
      const std::uint64_t size = Le32(head + 4);
      const std::uint64_t data = p + 8;
      // A size past the list is where the walk has lost its way (or the file ends): it takes up
      // again at the next header found. Any chunk that fits is passed over as the list holds it.
      if (data + size > end) {
        // A chunk cut off by the end of the file is left out.
        if (PlausibleId(id) && data + size > avi->fileSize) avi->truncated = true;
        const std::uint64_t next = NextHeader(lists, oddBefore ? p - 1 : p + 1, end);
        if (next < end) resyncs.push_back({p, next});
        p = next;
        oddBefore = false;
        continue;
      }
      if (id == kList && size >= 4 && depth < kMaxDepth) {
        if (!ReadAt(file, data, head + 8, 4)) return;
        if (Le32(head + 8) == kRec) ScanChunks(lists, data + 4, data + size, depth + 1);
      } else if (std::vector<AviFrame>* list = lists.For(id)) {
        list->push_back({data, static_cast<std::uint32_t>(size)});
      }
      p = data + size + (size & 1);
      oddBefore = (size & 1) != 0;
    }
  }

  void Scan(const ChunkLists& lists) {
    lists.Clear();
    resyncs.clear();
    for (const MoviList& movi : movis) ScanChunks(lists, movi.code + 4, movi.end, 0);
  }

  // Whether the chunk headers from `p` on lead to `to` exactly, stepping into 'rec' lists, without
  // a chunk that `lists` would take: what lies between two indexed chunks (or after the last) when
  // the index names every chunk of its streams.
  bool GapHoldsNoChunk(const ChunkLists& lists, std::uint64_t p, std::uint64_t to) {
    while (p + 8 <= to) {
      std::uint8_t head[12];
      if (!ReadAt(file, p, head, 8)) return false;
      const std::uint32_t id = Le32(head);
      const std::uint64_t size = Le32(head + 4);
      if (id == kList && size >= 4 && p + 12 <= to && ReadAt(file, p + 8, head + 8, 4) &&
          Le32(head + 8) == kRec) {
        p += 12;
        continue;
      }
      if (lists.For(id) != nullptr) return false;
      p += 8 + size + (size & 1);
    }
    return p == to;
  }

  // Whether an index entry names a chunk that the file holds: its header, 8 bytes before it,
  // carries an id of the entry's stream (`list` in `lists`) and the entry's size.
  bool HoldsChunk(const ChunkLists& lists, const std::vector<AviFrame>* list,
                  const AviFrame& entry) {
    std::uint8_t head[8];
    return entry.offset >= 8 && ReadAt(file, entry.offset - 8, head, 8) &&
           lists.For(Le32(head)) == list && Le32(head + 4) == entry.size;
  }
};

// The stream's units before `chunks` ends: bytes over the sample size for fixed-size samples,
// one per chunk otherwise.
std::uint64_t UnitsOf(const StreamHeader& header, const std::vector<AviFrame>& chunks) {
  if (header.sampleSize == 0) return chunks.size();
  std::uint64_t bytes = 0;
  for (const AviFrame& chunk : chunks) bytes += chunk.size;
  return bytes / header.sampleSize;
}

}  // namespace

bool IsDirectory(std::FILE* file) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

bool GetWaveFormat(const std::uint8_t* b, std::size_t size, WaveFormat* w) {
  if (b == nullptr || size < kWaveFormatBytes) return false;
  w->formatTag = Le16(b);
  w->channels = Le16(b + 2);
  w->samplesPerSec = Le32(b + 4);
  w->avgBytesPerSec = Le32(b + 8);
  w->blockAlign = Le16(b + 12);
  w->bitsPerSample = Le16(b + 14);
  w->subFormat = w->formatTag;
  // WAVE_FORMAT_EXTENSIBLE: cbSize 22, then valid bits, the channel mask and the sub-format GUID,
  // whose first two bytes are the format tag it stands for.
  if (w->formatTag == kWaveFormatExtensible && size >= 40 && Le16(b + 16) >= 22) {
    w->subFormat = Le16(b + 24);
  }
  return true;
}

std::string WaveFormatName(std::uint16_t tag) {
  static constexpr struct {
    std::uint16_t tag;
    const char* name;
  } kNames[] = {
      {0x0001, "PCM"},    {0x0002, "MS ADPCM"},  {0x0003, "IEEE float"}, {0x0006, "A-law"},
      {0x0007, "mu-law"}, {0x0011, "IMA ADPCM"}, {0x0031, "GSM 6.10"},   {0x0050, "MPEG audio"},
      {0x0055, "MP3"},    {0x00FF, "AAC"},       {0x1610, "AAC"},        {0x2000, "AC-3"},
      {0x2001, "DTS"},    {0x674F, "Vorbis"},    {0xF1AC, "FLAC"},       {0xFFFE, "extensible"}};
  for (const auto& n : kNames) {
    if (n.tag == tag) return n.name;
  }
  char text[24];
  std::snprintf(text, sizeof text, "format 0x%04X", tag);
  return text;
}

StreamHeader GetStreamHeader(const std::uint8_t* b) {
  StreamHeader h;
  h.type = Le32(b);
  h.handler = Le32(b + 4);
  h.scale = Le32(b + 20);
  h.rate = Le32(b + 24);
  h.start = Le32(b + 28);
  h.length = Le32(b + 32);
  h.sampleSize = Le32(b + 44);
  return h;
}

std::string PrintableName(const std::string& name) {
  std::string out;
  const auto* b = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  auto escape = [&out](unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  for (std::size_t i = 0; i < n;) {
    // The length of the UTF-8 sequence starting here and the least code point it may hold.
    std::size_t length = 1;
    std::uint32_t least = 0;
    std::uint32_t code = b[i];
    if (b[i] >= 0xc0 && b[i] < 0xe0) {
      length = 2, least = 0x80, code = b[i] & 0x1f;
    } else if (b[i] >= 0xe0 && b[i] < 0xf0) {
      length = 3, least = 0x800, code = b[i] & 0x0f;
    } else if (b[i] >= 0xf0 && b[i] < 0xf5) {
      length = 4, least = 0x10000, code = b[i] & 0x07;
    } else if (b[i] >= 0x80) {
      length = 0;  // a continuation byte or a lead byte UTF-8 never uses
    }
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (b[i + k] & 0xc0) == 0x80;
      code = (code << 6) | (b[i + k] & 0x3f);
    }
    valid = valid && code >= least && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    if (!valid) {
      escape(b[i]);
      ++i;
      continue;
    }
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
      for (std::size_t k = 0; k < length; ++k) escape(b[i + k]);
    } else {
      out.append(name, i, length);
    }
    i += length;
  }
  return out;
}

std::uint64_t AviStream::Units() const {
  return UnitsOf(stream, chunks);
}

std::uint64_t AviStream::Bytes() const {
  std::uint64_t bytes = 0;
  for (const AviFrame& chunk : chunks) bytes += chunk.size;
  return bytes;
}

double AviStream::Seconds() const {
  if (stream.rate == 0 || stream.scale == 0) return 0;
  return static_cast<double>(Units()) * stream.scale / stream.rate;
}

double AviFile::FramesPerSecond() const {
  if (scale != 0 && rate != 0) return static_cast<double>(rate) / scale;
  if (microSecPerFrame != 0) return 1e6 / microSecPerFrame;
  return 0;
}

namespace {

enum class Reading { kOpenDml, kIdx1, kScan };

// What the indexes and the movi lists say of one stream's chunks.
struct StreamReadings {
  int number = -1;
  bool video = false;
  std::vector<AviFrame>* list = nullptr;  // where its chunks go: the frames or the stream's chunks
  const StreamHeader* header = nullptr;   // of a stream other than the video
  Reading primary = Reading::kScan;       // the reading a file whose indexes agree is read from
  bool haveOpenDml = false;
  bool openDmlWhole = false;
  bool openDmlOutside = false;  // its standard indexes name a chunk outside the file
  std::vector<AviFrame> openDml;
  std::vector<AviFrame> idx1;
  std::vector<AviFrame> scan;

  const std::vector<AviFrame>& Primary() const {
    return primary == Reading::kOpenDml ? openDml : primary == Reading::kIdx1 ? idx1 : scan;
  }
};

bool ByOffset(const AviFrame& a, const AviFrame& b) {
  return a.offset < b.offset;
}

// The same chunks (offsets and sizes) in both lists, sorted by offset.
bool SameChunks(const std::vector<AviFrame>& sorted, const std::vector<AviFrame>& other) {
  std::vector<AviFrame> b = other;
  std::stable_sort(b.begin(), b.end(), ByOffset);
  if (sorted.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (sorted[i].offset != b[i].offset || sorted[i].size != b[i].size) return false;
  }
  return true;
}

std::string Count(std::uint64_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// Whether the chunks the primary readings name account for everything in the movi lists: between
// them, and after the last of each list, only chunks no stream takes (indexes, JUNK, rec lists),
// each ending where the next named chunk begins. A file whose indexes are whole passes with a
// read or two a segment (its standard indexes), where a scan reads a header a chunk.
bool IndexesCoverMovi(Parser& parser, const std::vector<StreamReadings>& readings,
                      const ChunkLists& lists) {
  std::vector<const AviFrame*> named;
  for (const StreamReadings& r : readings) {
    for (const AviFrame& chunk : r.Primary()) named.push_back(&chunk);
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const AviFrame* a, const AviFrame* b) { return a->offset < b->offset; });
  std::size_t k = 0;
  for (const MoviList& movi : parser.movis) {
    std::uint64_t p = movi.code + 4;
    while (k < named.size() && named[k]->offset - 8 < p) ++k;  // outside every movi list
    for (; k < named.size() && named[k]->offset - 8 < movi.end; ++k) {
      const std::uint64_t head = named[k]->offset - 8;
      if (head < p) return false;  // inside the chunk before it
      if (head > p && !parser.GapHoldsNoChunk(lists, p, head)) return false;
      p = named[k]->offset + named[k]->size + (named[k]->size & 1);
    }
    if (!parser.GapHoldsNoChunk(lists, p, movi.end)) return false;
  }
  return true;
}

}  // namespace

// Reads the chunk lists from the OpenDML super-indexes or idx1, or by walking the movi lists when
// the file has neither. When the indexes and the movi lists disagree (an index broken, short or
// missing for a segment, a chunk no index names, the file cut off), each stream keeps every whole
// chunk found: those of the movi lists and those of its indexes whose headers are in the file, in
// file order. Then names any damage.
void ReadFrameList(Parser& parser, AviFile* avi) {
  std::vector<StreamReadings> readings(1 + avi->streams.size());
  readings[0].number = avi->videoStream;
  readings[0].video = true;
  readings[0].list = &avi->frames;
  for (std::size_t i = 0; i < avi->streams.size(); ++i) {
    readings[i + 1].number = avi->streams[i].number;
    readings[i + 1].list = &avi->streams[i].chunks;
    readings[i + 1].header = &avi->streams[i].stream;
  }
  // The chunk lists of one reading of every stream.
  const auto listsOf = [&](std::vector<AviFrame> StreamReadings::*reading) {
    ChunkLists lists;
    lists.video = avi->videoStream;
    lists.videoList = &(readings[0].*reading);
    for (std::size_t i = 1; i < readings.size(); ++i) {
      lists.others.emplace_back(readings[i].number, &(readings[i].*reading));
    }
    return lists;
  };
  // Each index as it stands.
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const SuperIndex& super = i == 0 ? parser.videoIndex : parser.streamIndexes[i - 1];
    if (super.size == 0) continue;
    readings[i].haveOpenDml = true;
    parser.namedOutside = false;
    readings[i].openDmlWhole = parser.ReadOpenDmlIndex(super, i == 0, &readings[i].openDml);
    readings[i].openDmlOutside = parser.namedOutside;
  }
  parser.namedOutside = false;
  const bool idx1Whole = parser.haveIdx1 && parser.ReadIdx1(listsOf(&StreamReadings::idx1));
  const bool idx1Outside = parser.namedOutside;
  // The video's index decides: its super-index first, then idx1. Each other stream reads its own
  // super-index; without one, beside OpenDML video, idx1 (which covers the first RIFF only) in a
  // file of one RIFF, or a scan; else what the video reads.
  const bool oneRiff = parser.movis.size() == 1;
  const Reading video = readings[0].haveOpenDml ? Reading::kOpenDml
                        : parser.haveIdx1       ? Reading::kIdx1
                                                : Reading::kScan;
  bool scanned = false;  // every stream, having no index
  {
    ChunkLists lists = listsOf(&StreamReadings::scan);
    lists.others.clear();
    if (video != Reading::kScan) lists.videoList = nullptr;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      StreamReadings& r = readings[i];
      if (i == 0) {
        r.primary = video;
      } else if (r.haveOpenDml) {
        r.primary = Reading::kOpenDml;
      } else if (video == Reading::kOpenDml) {
        r.primary = parser.haveIdx1 && oneRiff ? Reading::kIdx1 : Reading::kScan;
      } else {
        r.primary = video;
      }
      if (i > 0 && r.primary == Reading::kScan) lists.others.emplace_back(r.number, &r.scan);
    }
    if (lists.videoList != nullptr || !lists.others.empty()) parser.Scan(lists);
    scanned = lists.videoList != nullptr && lists.others.size() + 1 == readings.size();
  }
  const auto whole = [&](const StreamReadings& r) {
    return r.primary == Reading::kOpenDml ? r.openDmlWhole
           : r.primary == Reading::kIdx1  ? idx1Whole
                                          : true;
  };
  // Whether the readings may disagree with the movi lists: then every stream is scanned.
  const bool cut = avi->truncated;
  bool check = cut || readings[0].Primary().size() < avi->announcedFrames;
  for (const StreamReadings& r : readings) {
    if (!whole(r) || (r.primary == Reading::kIdx1 && !oneRiff)) check = true;
    if (r.header != nullptr && r.primary != Reading::kScan &&
        UnitsOf(*r.header, r.Primary()) < r.header->length) {
      check = true;
    }
    // idx1 names the first RIFF's chunks, which the standard indexes name too.
    if (r.primary == Reading::kOpenDml && idx1Whole &&
        (oneRiff ? r.idx1.size() != r.openDml.size() : r.idx1.size() > r.openDml.size())) {
      check = true;
    }
  }
  const ChunkLists scanLists = listsOf(&StreamReadings::scan);
  if (!check && !scanned) check = !IndexesCoverMovi(parser, readings, scanLists);
  if (!check) {
    for (StreamReadings& r : readings) *r.list = r.Primary();
    avi->indexSource = video == Reading::kOpenDml ? AviIndexSource::kOpenDml
                       : video == Reading::kIdx1  ? AviIndexSource::kIdx1
                                                  : AviIndexSource::kScan;
  } else {
    parser.Scan(scanLists);
  }
  std::vector<std::string> clauses;
  for (StreamReadings& r : readings) {
    if (!check) break;
    // Every whole chunk of the movi lists, and of the indexes those whose headers the file holds,
    // by offset; the key-frame flags from the indexes (the primary's last, so that it wins).
    std::vector<AviFrame> found = r.scan;
    std::stable_sort(found.begin(), found.end(), ByOffset);
    std::vector<AviFrame> extra;
    const std::vector<AviFrame>* indexes[2] = {&r.idx1, &r.openDml};
    if (r.primary == Reading::kIdx1) std::swap(indexes[0], indexes[1]);
    for (const std::vector<AviFrame>* index : indexes) {
      for (const AviFrame& entry : *index) {
        const auto at = std::lower_bound(found.begin(), found.end(), entry, ByOffset);
        if (at != found.end() && at->offset == entry.offset) {
          if (at->size == entry.size) at->keyFrame = entry.keyFrame;
        } else if (parser.HoldsChunk(scanLists, &r.scan, entry)) {
          extra.push_back(entry);
        }
      }
    }
    found.insert(found.end(), extra.begin(), extra.end());
    std::stable_sort(found.begin(), found.end(), ByOffset);
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const AviFrame& a, const AviFrame& b) { return a.offset == b.offset; }),
        found.end());
    const std::vector<AviFrame>& primary = r.Primary();
    const bool asRead = r.primary != Reading::kScan && whole(r) && SameChunks(found, primary);
    if (r.video) {
      avi->indexSource = !asRead                      ? AviIndexSource::kScan
                         : video == Reading::kOpenDml ? AviIndexSource::kOpenDml
                                                      : AviIndexSource::kIdx1;
    }
    if (asRead || r.primary == Reading::kScan) {
      *r.list = asRead ? primary : found;
      continue;
    }
    // The chunks found that the index names; its other entries name none, or one twice.
    std::vector<AviFrame> sorted = primary;
    std::stable_sort(sorted.begin(), sorted.end(), ByOffset);
    std::uint64_t named = 0;
    for (const AviFrame& chunk : found) {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), chunk, ByOffset);
      while (at != sorted.end() && at->offset == chunk.offset && at->size != chunk.size) ++at;
      named += at != sorted.end() && at->offset == chunk.offset;
    }
    const char* unit = r.video ? "frame" : "chunk";
    const std::string index = r.primary == Reading::kOpenDml ? "the OpenDML index" : "idx1";
    const std::string of = " of stream " + std::to_string(r.number);
    std::string clause;
    if (!whole(r)) {
      const bool outside = r.primary == Reading::kOpenDml ? r.openDmlOutside : idx1Outside;
      clause = index + of + (outside ? " names chunks outside the file; " : " is damaged; ") +
               Count(found.size(), unit);
    } else if (named < primary.size()) {
      clause = index + of + " names " + Count(primary.size() - named, "place") +
               " without a chunk of it; " + Count(found.size(), unit);
    } else if (r.primary == Reading::kIdx1 && !oneRiff && !r.haveOpenDml) {
      clause = "stream " + std::to_string(r.number) + " has no OpenDML index and idx1 lists " +
               std::to_string(named) + " of " + Count(found.size(), unit) + "; " +
               std::to_string(found.size());
    } else {
      clause = index + of + " lists " + std::to_string(named) + " of " + Count(found.size(), unit) +
               "; " + std::to_string(found.size());
    }
    clauses.push_back(clause + " found in the file");
    *r.list = std::move(found);
  }
  if (!parser.resyncs.empty()) {
    const Parser::Resync& first = parser.resyncs.front();
    std::string clause = "a chunk header at byte " + std::to_string(first.lost) +
                         " of the movi lists fits no chunk; the walk took up again at byte " +
                         std::to_string(first.found);
    if (parser.resyncs.size() > 1) {
      clause += " (and " + std::to_string(parser.resyncs.size() - 1) + " more such headers)";
    }
    clauses.push_back(clause);
  }
  // A capture cut off while it was written holds whole chunks that no index names yet (its last
  // segment's, or all of them when the indexes come at the end); its indexes are not damage.
  if (cut) clauses.clear();
  if (avi->frames.size() < avi->announcedFrames && clauses.empty()) avi->truncated = true;
  if (avi->truncated) {
    avi->damage =
        "the file is truncated: " + std::to_string(avi->frames.size()) + " of " +
        std::to_string(std::max<std::uint64_t>(avi->announcedFrames, avi->frames.size())) +
        " frames are present";
  } else if (!clauses.empty()) {
    avi->indexBroken = true;
    for (const std::string& clause : clauses) {
      avi->damage += (avi->damage.empty() ? "" : "; ") + clause;
    }
  }
}

bool ReadAvi(const std::string& path, AviFile* avi, FilePtr* fileOut, std::string* error) {
  *avi = AviFile{};
  avi->path = path;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (IsDirectory(file.get())) {
    *error = "is a directory";
    return false;
  }
  if (!ReadAviStream(file.get(), path, avi, error)) return false;
  *fileOut = std::move(file);
  return true;
}

bool ReadAviStream(std::FILE* file, const std::string& name, AviFile* avi, std::string* error) {
  *avi = AviFile{};
  avi->path = name;
  if (fseeko(file, 0, SEEK_END) != 0) {
    *error = "cannot read the file";
    return false;
  }
  const auto length = ftello(file);
  if (length < 0) {
    *error = "cannot read the file";
    return false;
  }
  avi->fileSize = static_cast<std::uint64_t>(length);
  std::uint8_t head[12];
  if (avi->fileSize < 12 || !ReadAt(file, 0, head, 12) || Le32(head) != kRiff ||
      Le32(head + 8) != kAvi) {
    *error = "not an AVI file (no RIFF AVI header)";
    return false;
  }
  Parser parser;
  parser.file = file;
  parser.avi = avi;
  std::uint64_t p = 0;
  bool first = true;
  while (p + 12 <= avi->fileSize) {
    if (!ReadAt(file, p, head, 12) || Le32(head) != kRiff) break;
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
  if (avi->header.width <= 0 || avi->header.width > 32768 || height == 0 || height > 32768 ||
      height < -32768) {
    *error = "the video format gives an unusable picture size of " +
             std::to_string(avi->header.width) + " x " + std::to_string(avi->header.height);
    return false;
  }
  avi->announcedFrames = std::max({parser.avihFrames, parser.strhFrames, parser.dmlhFrames});
  ReadFrameList(parser, avi);
  return true;
}

bool ReadAviFrame(std::FILE* file, const AviFrame& frame, std::vector<std::uint8_t>* data) {
  data->resize(frame.size);
  return frame.size == 0 || ReadAt(file, frame.offset, data->data(), frame.size);
}

}  // namespace drk::media

namespace drk::media {

bool ReadWav(const std::string& path, WavFile* wav, FilePtr* fileOut, std::string* error) {
  *wav = WavFile{};
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (fseeko(file.get(), 0, SEEK_END) != 0) {
    *error = "cannot read the file";
    return false;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(ftello(file.get()));
  std::uint8_t head[12];
  if (fileSize < 12 || !ReadAt(file.get(), 0, head, 12) || Le32(head) != kRiff ||
      Le32(head + 8) != FourCC('W', 'A', 'V', 'E')) {
    *error = "not a WAV file (no RIFF WAVE header)";
    return false;
  }
  bool haveData = false;
  for (std::uint64_t p = 12; p + 8 <= fileSize && !haveData;) {
    if (!ReadAt(file.get(), p, head, 8)) break;
    const std::uint32_t id = Le32(head);
    const std::uint64_t size = Le32(head + 4);
    const std::uint64_t data = p + 8;
    if (id == FourCC('f', 'm', 't', ' ') && wav->format.empty()) {
      wav->format.resize(std::min<std::uint64_t>({size, kMaxFormatBytes, fileSize - data}));
      if (!ReadAt(file.get(), data, wav->format.data(), wav->format.size())) wav->format.clear();
    } else if (id == FourCC('d', 'a', 't', 'a')) {
      haveData = true;
      wav->dataOffset = data;
      wav->dataSize = size;
      // Streamed WAVs leave the size at its largest; the data runs to the end of the file.
      if (size > fileSize - data) {
        wav->truncated = size != 0xFFFFFFFFu;
        wav->dataSize = fileSize - data;
      }
    }
    p = data + size + (size & 1);
  }
  if (!GetWaveFormat(wav->format.data(), wav->format.size(), &wav->wave)) {
    *error = "the WAV file has no usable format chunk";
    return false;
  }
  if (!haveData) {
    *error = "the WAV file has no data chunk";
    return false;
  }
  if (wav->wave.blockAlign == 0 || wav->wave.avgBytesPerSec == 0 || wav->wave.samplesPerSec == 0) {
    *error = "the WAV file's " + WaveFormatName(wav->wave.formatTag) +
             " sound has no fixed block size or rate";
    return false;
  }
  wav->dataSize -= wav->dataSize % wav->wave.blockAlign;
  *fileOut = std::move(file);
  return true;
}

FieldOrder VideoPropertiesFieldOrder(const std::uint8_t* data, std::size_t size) {
  // The header (9 words) and two field descriptions of 8 words each.
  if (size < 4 * (9 + 16) || Le32(data + 32) != 2) return FieldOrder::kUnknown;
  const std::uint32_t first = Le32(data + 36 + 20), second = Le32(data + 68 + 20);
  if (first == 0 && second == 1) return FieldOrder::kTopFirst;
  if (first == 1 && second == 0) return FieldOrder::kBottomFirst;
  return FieldOrder::kUnknown;
}

bool ReadVideoProperties(const std::uint8_t* data, std::size_t size, Ratio* display,
                         int* fieldsPerFrame) {
  if (size < 36) return false;
  // dwFrameAspectRatio: the horizontal part in the high 16 bits, the vertical in the low.
  const std::uint32_t aspect = Le32(data + 20);
  const std::uint32_t x = aspect >> 16, y = aspect & 0xFFFF;
  *display = x != 0 && y != 0 ? Reduced(x, y) : Ratio{0, 0};
  const std::uint32_t fields = Le32(data + 32);
  *fieldsPerFrame = fields == 1 || fields == 2 ? static_cast<int>(fields) : 0;
  return true;
}

}  // namespace drk::media
