// SPDX-License-Identifier: BSD-2-Clause
// The type finder of AVIs whose video is DRK1: the first video stream's format record (the strf
// chunk after a 'vids' strh in the hdrl list) names DRK1 in biCompression. It runs before the
// AVI type finder of gst-plugins-base (one rank above it) and is sure of what it finds, so such
// files get video/x-drk1-avi; it suggests nothing for any other file, which the AVI type finder
// then names as before. The demuxer reads files at random places: a stream of no known length
// (a pipe, typed in push mode) is left to the AVI type finder and avidemux, which play it in
// order.
#include <algorithm>
#include <cstdint>

#include "gst/drk1avidemux.h"
#include "media/bitmap_header.h"

namespace drk::gst {

namespace {

using media::FourCC;

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kAvi = FourCC('A', 'V', 'I', ' ');
constexpr std::uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
constexpr std::uint32_t kStrl = FourCC('s', 't', 'r', 'l');
constexpr std::uint32_t kStrh = FourCC('s', 't', 'r', 'h');
constexpr std::uint32_t kStrf = FourCC('s', 't', 'r', 'f');
constexpr std::uint32_t kVids = FourCC('v', 'i', 'd', 's');
// Headers lie at the start of the file; the walk looks no further, nor at more chunks.
constexpr std::uint64_t kHeaderLimit = 4u << 20;
constexpr int kChunkLimit = 256;

std::uint32_t Le32(const guint8* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsDrk1(std::uint32_t code) {
  return code == FourCC('D', 'R', 'K', '1') || code == FourCC('d', 'r', 'k', '1');
}

struct Walker {
  GstTypeFind* find;
  int chunks = 0;

  const guint8* Peek(std::uint64_t offset, guint size) const {
    if (offset > kHeaderLimit) return nullptr;
    return gst_type_find_peek(find, static_cast<gint64>(offset), size);
  }

  // Calls `visit`(id, data offset, data end, list type) for the chunks in [begin, end) until it
  // returns false; false when a chunk cannot be read.
  template <typename Visit>
  bool Walk(std::uint64_t begin, std::uint64_t end, Visit&& visit) {
    for (std::uint64_t p = begin; p + 8 <= end && chunks < kChunkLimit; ++chunks) {
      // A chunk's id and size, and a list's type where the file holds it.
      const guint8* head = Peek(p, 12);
      const bool haveType = head != nullptr;
      if (head == nullptr) head = Peek(p, 8);
      if (head == nullptr) return false;
      const std::uint32_t id = Le32(head);
      const std::uint64_t size = Le32(head + 4);
      const std::uint64_t data = p + 8;
      const std::uint64_t dataEnd = std::min(data + size, end);
      const std::uint32_t listType = id == kList && size >= 4 && haveType ? Le32(head + 8) : 0;
      if (!visit(id, data, dataEnd, listType)) return true;
      p = data + size + (size & 1);
    }
    return true;
  }

  // Whether the strl list [begin, end) is a video stream's, and its biCompression.
  bool VideoCompression(std::uint64_t begin, std::uint64_t end, std::uint32_t* compression) {
    bool video = false;
    *compression = 0;
    Walk(begin, end, [&](std::uint32_t id, std::uint64_t data, std::uint64_t dataEnd, auto) {
      if (id == kStrh && dataEnd - data >= 4) {
        const guint8* type = Peek(data, 4);
        video = type != nullptr && Le32(type) == kVids;
        return video;
      }
      if (id == kStrf && video && dataEnd - data >= media::kBitmapHeaderBytes) {
        const guint8* record = Peek(data, media::kBitmapHeaderBytes);
        if (record != nullptr) *compression = Le32(record + 16);
        return false;
      }
      return true;
    });
    return video;
  }
};

void FindDrk1Avi(GstTypeFind* find, gpointer) {
  if (gst_type_find_get_length(find) == 0) return;
  const guint8* head = gst_type_find_peek(find, 0, 12);
  if (head == nullptr || Le32(head) != kRiff || Le32(head + 8) != kAvi) return;
  Walker walker{find};
  bool drk1 = false;
  walker.Walk(
      12, G_MAXUINT32,
      [&](std::uint32_t id, std::uint64_t data, std::uint64_t dataEnd, std::uint32_t listType) {
        if (id != kList || listType != kHdrl) return true;
        walker.Walk(data + 4, dataEnd,
                    [&](std::uint32_t strlId, std::uint64_t strl, std::uint64_t strlEnd,
                        std::uint32_t strlType) {
                      if (strlId != kList || strlType != kStrl) return true;
                      std::uint32_t compression = 0;
                      if (!walker.VideoCompression(strl + 4, strlEnd, &compression)) return true;
                      // The first video stream decides.
                      drk1 = IsDrk1(compression);
                      return false;
                    });
        return false;
      });
  if (drk1) {
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, kDrk1AviCaps);
  }
}

}  // namespace

bool RegisterDrk1AviTypeFinder(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(kDrk1AviCaps);
  const gboolean done = gst_type_find_register(plugin, "drk1avi", GST_RANK_PRIMARY + 1, FindDrk1Avi,
                                               "avi", caps, nullptr, nullptr);
  gst_caps_unref(caps);
  return done != FALSE;
}

}  // namespace drk::gst
