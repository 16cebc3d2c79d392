// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/provenance.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace drk::tool {

// Ask this before calling ProvenanceTags, which gives the Matroska names to every kind other than
// kMov.
bool CarriesProvenance(SinkKind kind) {
  return kind == SinkKind::kMkv || kind == SinkKind::kMov;
}

// The fields are filled in turn, so after a false return `facts` may hold a name and size without
// a digest; use it only on success.
bool ReadSourceFacts(const std::string& path, std::FILE* file, SourceFacts* facts,
                     std::string* error) {
  const std::size_t slash = path.find_last_of('/');
  facts->name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int fd = fileno(file);
  struct stat status {};
  // The open descriptor is asked, not the path, so the size belongs to the file being converted
  // even if the name now leads to another.
  if (fstat(fd, &status) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  facts->size = static_cast<std::uint64_t>(status.st_size);
  std::unique_ptr<AVMD5, void (*)(void*)> md5(av_md5_alloc(), av_free);
  if (md5 == nullptr) {
    *error = "out of memory";
    return false;
  }
  av_md5_init(md5.get());
  // Read by position, so that the stream's own place in the file stays where it is.
  std::vector<std::uint8_t> buffer(1 << 20);
  // pread may return less than a full buffer, so the position advances by what was read. An
  // interrupted call is repeated at the same position, and 0 marks the end.
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    av_md5_update(md5.get(), buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  std::uint8_t digest[16];
  av_md5_final(md5.get(), digest);
  static const char kHex[] = "0123456789abcdef";
  facts->md5.clear();
  for (const std::uint8_t b : digest) {
    // High half first, leading zero kept: byte 0x0a becomes "0a", so the text is always 32 digits.
    facts->md5 += kHex[b >> 4];
    facts->md5 += kHex[b & 15];
  }
  return true;
}

Tags ProvenanceTags(SinkKind kind, const SourceFacts& facts, const std::string& settings) {
  const std::string version = std::string("drkplay ") + DRKPLAY_VERSION;
  if (kind == SinkKind::kMov) {
    return {{"org.drkplay.source.file", facts.name},
            {"org.drkplay.source.size", std::to_string(facts.size)},
            {"org.drkplay.source.md5", facts.md5},
            {"org.drkplay.encoder.settings", settings},
            {"com.apple.quicktime.software", version}};
  }
  return {{"SOURCE_FILE", facts.name},
          {"SOURCE_SIZE", std::to_string(facts.size)},
          {"SOURCE_MD5", facts.md5},
          {"ENCODER_SETTINGS", settings},
          {"DRKPLAY_VERSION", version}};
}

}  // namespace drk::tool
