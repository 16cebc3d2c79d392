// SPDX-License-Identifier: BSD-2-Clause
// drk1avidemux: the headers and the index come from drkplay's AVI reader (media/avi.h), which
// reads the file named by upstream's URI, or, where upstream names no local file, upstream's own
// bytes pulled as it reads them; the chunks themselves are pulled from upstream at the places the
// index gives. The sink pad works in pull mode only (the reader needs the whole file).
//
// Video: video/x-drk1 with the size, the frame rate, the pixel aspect (the vprp chunk's display
// aspect, else the capture standard's for the size), interlace-mode from the vprp chunk's fields
// and codec_data holding the format record as stored; every frame is a key frame. Sound: each
// stream with a usable WAVEFORMATEX, with the caps gst_riff_create_audio_caps gives for its
// format tag and its channels in GStreamer's order. Chunks go out in time order across the
// streams; seeks (flushing or not, key-unit or accurate, with a stop) go through the index.
#include "gst/drk1avidemux.h"

#include <gst/audio/audio.h>
#include <gst/base/gstflowcombiner.h>
#include <gst/riff/riff-media.h>
#include <gst/riff/riff-read.h>
#include <gst/tag/tag.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/fields.h"

GST_DEBUG_CATEGORY_STATIC(gst_drk1_avi_demux_debug);
#define GST_CAT_DEFAULT gst_drk1_avi_demux_debug

namespace drk::gst {
bool RegisterDrk1AviTypeFinder(GstPlugin* plugin);
}

namespace {

using drk::media::AviFile;
using drk::media::AviFrame;
using drk::media::AviStream;

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                             GST_STATIC_CAPS("video/x-drk1-avi"));
GstStaticPadTemplate video_template = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-drk1, width = (int) [ 1, 32768 ], height = (int) [ 1, 32768 ]"));
GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);

// No frame or block of sound is this large; a chunk that claims more is damage, not data to
// hold in memory.
constexpr std::uint32_t kMaxChunkBytes = 256u << 20;

// One stream the demuxer gives out: its chunks, the time each starts at, and where it stands.
struct Output {
  GstPad* pad = nullptr;
  bool video = false;
  const std::vector<AviFrame>* chunks = nullptr;
  // starts[i]: the time chunk i begins at; starts[size]: the stream's end. GST_CLOCK_TIME_NONE
  // throughout for a stream of no known rate, which goes out in file order beside the video.
  std::vector<GstClockTime> starts;
  // A map from the file's channel order to GStreamer's, for raw sound of more than two channels.
  std::vector<int> reorder;
  int sampleBytes = 0;  // of one channel's sample, for the reorder
  std::size_t next = 0;
  bool done = false;  // the stream has gone out to the segment's end or downstream wants no more
  bool eosSent = false;
  bool discont = true;
  GstTagList* tags = nullptr;
};

struct Demux {
  AviFile avi;
  bool ready = false;  // the headers are read and the pads added
  std::vector<Output> outputs;
  GstFlowCombiner* combiner = nullptr;
  GstSegment segment{};
  bool sendSegment = true;
  guint32 seqnum = 0;
  GstEvent* pendingSeek = nullptr;  // a seek sent before the headers were read
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  guint videoPads = 0;
  guint audioPads = 0;
};

}  // namespace

struct _GstDrk1AviDemux {
  GstElement parent;
  GstPad* sinkpad;
  Demux* d;
};

G_DEFINE_TYPE(GstDrk1AviDemux, gst_drk1_avi_demux, GST_TYPE_ELEMENT)

namespace {

GstClockTime TimeOf(std::uint64_t units, std::uint32_t scale, std::uint32_t rate) {
  return gst_util_uint64_scale(units, static_cast<guint64>(scale) * GST_SECOND, rate);
}

// The video's frame rate: the stream header's, else the main header's frame time (up to an
// hour), else the default.
void VideoRate(const AviFile& avi, std::uint32_t* rate, std::uint32_t* scale) {
  *rate = avi.rate;
  *scale = avi.scale;
  if (drk::media::PlausibleFrameRate(*rate, *scale)) return;
  const bool frameTime = avi.microSecPerFrame != 0 && avi.microSecPerFrame <= 3600u * 1000000u;
  *rate = frameTime ? 1000000 : drk::media::kDefaultFrameRate;
  *scale = frameTime ? avi.microSecPerFrame : 1;
}

// The frames present, in time.
void VideoTimes(const AviFile& avi, Output* out) {
  std::uint32_t rate = 0, scale = 0;
  VideoRate(avi, &rate, &scale);
  out->starts.resize(avi.frames.size() + 1);
  for (std::size_t i = 0; i <= avi.frames.size(); ++i) out->starts[i] = TimeOf(i, scale, rate);
}

// A sound stream's chunks in time: its own units (samples, or chunks of variable-rate sound)
// over its rate, from its start; where the header states no rate, its bytes over the format's
// bytes a second; where neither is known, none.
void SoundTimes(const AviStream& stream, Output* out) {
  const auto& h = stream.stream;
  const std::size_t n = stream.chunks.size();
  out->starts.assign(n + 1, GST_CLOCK_TIME_NONE);
  const bool rated = h.rate != 0 && h.scale != 0;
  if (!rated && stream.wave.avgBytesPerSec == 0) return;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    if (rated) {
      const std::uint64_t units = h.sampleSize != 0 ? bytes / h.sampleSize : i;
      out->starts[i] = TimeOf(units + h.start, h.scale, h.rate);
    } else {
      out->starts[i] = gst_util_uint64_scale(bytes, GST_SECOND, stream.wave.avgBytesPerSec);
    }
    if (i < n) bytes += stream.chunks[i].size;
  }
}

// The time a chunk goes out at, to order the streams: its start, or for a stream of no known
// rate the start of the video frame stored before it.
GstClockTime OrderTime(const Demux& d, const Output& out) {
  if (out.starts[out.next] != GST_CLOCK_TIME_NONE) return out.starts[out.next];
  const std::vector<AviFrame>& frames = d.avi.frames;
  const std::uint64_t offset = (*out.chunks)[out.next].offset;
  const auto after =
      std::upper_bound(frames.begin(), frames.end(), offset,
                       [](std::uint64_t at, const AviFrame& frame) { return at < frame.offset; });
  const std::size_t before = static_cast<std::size_t>(after - frames.begin());
  return d.outputs.front().starts[before == 0 ? 0 : before - 1];
}

GstCaps* VideoCaps(const AviFile& avi) {
  const int width = avi.header.width;
  const int height = avi.header.height < 0 ? -avi.header.height : avi.header.height;
  drk::media::Ratio par = drk::media::DefaultPixelAspect(width, height);
  if (avi.displayAspect.num != 0 && avi.displayAspect.den != 0) {
    par = drk::media::PixelAspectFor(avi.displayAspect, width, height);
  }
  GstBuffer* record = gst_buffer_new_memdup(avi.format.data(), avi.format.size());
  GstCaps* caps =
      gst_caps_new_simple(drk::gst::kDrk1VideoCaps, "width", G_TYPE_INT, width, "height",
                          G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, par.num,
                          par.den, "codec_data", GST_TYPE_BUFFER, record, nullptr);
  gst_buffer_unref(record);
  // The exact ratio where it fits a fraction of ints.
  std::uint32_t rate = 0, scale = 0;
  VideoRate(avi, &rate, &scale);
  gint n = 0, dd = 1;
  if (rate <= G_MAXINT && scale <= G_MAXINT) {
    const std::uint32_t g = std::gcd(rate, scale);
    n = static_cast<gint>(rate / g);
    dd = static_cast<gint>(scale / g);
  } else {
    gst_util_double_to_fraction(static_cast<double>(rate) / scale, &n, &dd);
  }
  gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, n, dd, nullptr);
  if (avi.fieldsPerFrame != 0) {
    gst_caps_set_simple(caps, "interlace-mode", G_TYPE_STRING,
                        avi.fieldsPerFrame == 2 ? "interleaved" : "progressive", nullptr);
  }
  // The order its field descriptions give (drkplay repair --field-order writes them).
  if (drk::media::Interlaced(avi.fieldOrder)) {
    gst_caps_set_simple(caps, "field-order", G_TYPE_STRING,
                        avi.fieldOrder == drk::media::FieldOrder::kTopFirst ? "top-field-first"
                                                                            : "bottom-field-first",
                        nullptr);
  }
  return caps;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether a sound format record is one the riff library can take: some channels at some rate,
// for MS ADPCM blocks that hold samples, and for uncompressed sound one to 18 channels, each of
// 8, 16, 24 or 32 bits (32 or 64 for floating point) as blockAlign lays them out. The library
// takes records as they come, and asserts or divides by zero on the others. A
// WAVE_FORMAT_EXTENSIBLE channel mask that names another number of channels than the record has
// is cleared in `format` (the channels then take the default positions).
bool UsableSoundRecord(const AviStream& stream, std::vector<std::uint8_t>* format) {
  const drk::media::WaveFormat& w = stream.wave;
  const bool extensible = w.formatTag == drk::media::kWaveFormatExtensible;
  const bool pcm = w.subFormat == drk::media::kWaveFormatPcm;
  const bool floating = w.subFormat == drk::media::kWaveFormatFloat;
  if (extensible && format->size() >= 24) {
    const std::uint32_t mask = Le32(format->data() + 20);
    if (mask != 0 && std::popcount(mask) != w.channels) std::fill_n(format->data() + 20, 4, 0);
  }
  if (w.channels == 0 || w.samplesPerSec == 0) return false;
  // MS ADPCM: a block holds a 7-byte header a channel, then samples.
  if (w.subFormat == 0x0002 && w.blockAlign < 7 * w.channels + 2) return false;
  if (!pcm && !floating) return true;
  if (w.channels == 0 || w.channels > 18 || w.blockAlign == 0 || w.blockAlign % w.channels != 0) {
    return false;
  }
  const int bits = w.blockAlign / w.channels * 8;
  const bool layout =
      floating ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (!layout || w.bitsPerSample == 0 || w.bitsPerSample > bits) return false;
  if (extensible && format->size() >= 20) {
    const int valid = format->at(18) | format->at(19) << 8;
    if (valid > bits) return false;
  }
  return true;
}

// The caps GStreamer's riff library gives the sound stream's format tag, with its name for the
// tags and the reorder of its channels into GStreamer's order; nullptr for a stream whose format
// record cannot be read.
GstCaps* SoundCaps(GstDrk1AviDemux* self, const AviStream& stream, Output* out,
                   std::string* codec) {
  std::vector<std::uint8_t> record = stream.format;
  if (!UsableSoundRecord(stream, &record)) return nullptr;
  gst_riff_strh* strh = nullptr;
  gst_riff_strf_auds* strf = nullptr;
  GstBuffer* extra = nullptr;
  GstBuffer* header = gst_buffer_new_memdup(stream.header.data(), stream.header.size());
  if (!gst_riff_parse_strh(GST_ELEMENT(self), header, &strh)) return nullptr;
  GstBuffer* format = gst_buffer_new_memdup(record.data(), record.size());
  if (!gst_riff_parse_strf_auds(GST_ELEMENT(self), format, &strf, &extra)) {
    g_free(strh);
    return nullptr;
  }
  gint reorder[18];
  std::fill(std::begin(reorder), std::end(reorder), -1);
  char* name = nullptr;
  GstCaps* caps =
      gst_riff_create_audio_caps(strf->format, strh, strf, extra, nullptr, &name, reorder);
  if (caps == nullptr) {
    caps = gst_caps_new_simple("audio/x-avi-unknown", "codec_id", G_TYPE_INT,
                               static_cast<int>(strf->format), nullptr);
  }
  if (name != nullptr) *codec = name;
  g_free(name);
  GstAudioInfo info;
  const int channels = strf->channels;
  if (channels > 2 && channels <= 18 && gst_audio_info_from_caps(&info, caps) &&
      GST_AUDIO_INFO_WIDTH(&info) % 8 == 0) {
    // A map that is not a permutation of the channels is no map.
    bool identity = true, permutation = true;
    std::vector<bool> seen(static_cast<std::size_t>(channels), false);
    for (int i = 0; i < channels; ++i) {
      identity = identity && reorder[i] == i;
      if (reorder[i] < 0 || reorder[i] >= channels || seen[static_cast<std::size_t>(reorder[i])]) {
        permutation = false;
      } else {
        seen[static_cast<std::size_t>(reorder[i])] = true;
      }
    }
    if (!identity && permutation) {
      out->reorder.assign(reorder, reorder + channels);
      out->sampleBytes = GST_AUDIO_INFO_WIDTH(&info) / 8;
    }
  }
  g_free(strh);
  g_free(strf);
  if (extra != nullptr) gst_buffer_unref(extra);
  return caps;
}

GstPad* AddOutput(GstDrk1AviDemux* self, GstStaticPadTemplate* templ, const std::string& name,
                  GstCaps* caps, int number, guint group);
void Loop(gpointer data);

// Upstream's bytes as a stdio stream the reader can seek in, pulled as it reads: for upstream
// that names no local file, such as Wine's DirectShow splitters, which hand GStreamer the bytes
// their own source filter reads, or a GIO location of another scheme.
struct Upstream {
  GstPad* pad;
  std::uint64_t size;
  std::uint64_t at = 0;
  GstFlowReturn flow = GST_FLOW_OK;  // the last pull's
};

constexpr std::uint64_t kPullLimit = 1u << 20;

ssize_t UpstreamRead(void* cookie, char* out, size_t size) {
  Upstream& up = *static_cast<Upstream*>(cookie);
  if (size == 0 || up.at >= up.size) return 0;
  const guint want =
      static_cast<guint>(std::min<std::uint64_t>({size, up.size - up.at, kPullLimit}));
  GstBuffer* buffer = nullptr;
  up.flow = gst_pad_pull_range(up.pad, up.at, want, &buffer);
  if (up.flow == GST_FLOW_EOS) return 0;
  if (up.flow != GST_FLOW_OK) {
    errno = EIO;
    return -1;
  }
  const gsize got = gst_buffer_extract(buffer, 0, out, want);
  gst_buffer_unref(buffer);
  up.at += got;
  return static_cast<ssize_t>(got);
}

int UpstreamSeek(void* cookie, off64_t* offset, int whence) {
  Upstream& up = *static_cast<Upstream*>(cookie);
  const std::int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(up.at)
                            : whence == SEEK_END ? static_cast<std::int64_t>(up.size)
                                                 : -1;
  if (base < 0 || (*offset < 0 && -*offset > base)) {
    errno = EINVAL;
    return -1;
  }
  up.at = static_cast<std::uint64_t>(base + *offset);
  *offset = static_cast<off64_t>(up.at);
  return 0;
}

// Reads the headers and the index: from the local file upstream names, else through upstream
// itself, whose length must then be known.
bool ReadAviFromUpstream(GstDrk1AviDemux* self, const std::string& name, AviFile* avi, Upstream* up,
                         std::string* error) {
  gint64 bytes = -1;
  if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &bytes) || bytes < 0) {
    *error = "upstream names no local file and gives no length";
    return false;
  }
  up->pad = self->sinkpad;
  up->size = static_cast<std::uint64_t>(bytes);
  const cookie_io_functions_t io{UpstreamRead, nullptr, UpstreamSeek, nullptr};
  drk::media::FilePtr stream(fopencookie(up, "rb", io));
  if (!stream) {
    *error = std::string("cannot read upstream: ") + std::strerror(errno);
    return false;
  }
  return drk::media::ReadAviStream(stream.get(), name, avi, error);
}

GstPad* AddOutput(GstDrk1AviDemux* self, GstStaticPadTemplate* templ, const std::string& name,
                  GstCaps* caps, int number, guint group);
void Loop(gpointer data);

// Reads the headers and the index and adds a pad for the video and for each sound stream. False
// with the error posted, or when upstream flushes as they are read.
bool ReadHeaders(GstDrk1AviDemux* self) {
  Demux& d = *self->d;
  GstQuery* query = gst_query_new_uri();
  gchar* uri = nullptr;
  if (gst_pad_peer_query(self->sinkpad, query)) gst_query_parse_uri(query, &uri);
  gst_query_unref(query);
  gchar* path = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  const std::string name = path != nullptr ? path : uri != nullptr ? uri : "upstream";
  g_free(uri);
  std::string error;
  bool read = false;
  if (path != nullptr) {
    drk::media::FilePtr file;  // closed at once: the chunks come from upstream
    read = drk::media::ReadAvi(path, &d.avi, &file, &error);
  } else {
    Upstream up{};
    read = ReadAviFromUpstream(self, name, &d.avi, &up, &error);
    if (!read && up.flow == GST_FLOW_FLUSHING) {
      GST_DEBUG_OBJECT(self, "flushing while the headers were read");
      return false;
    }
  }
  if (!read) {
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("The AVI file cannot be read."),
                      ("%s: %s", name.c_str(), error.c_str()));
    g_free(path);
    return false;
  }
  // The chunks come from upstream: it must be the file the reader read.
  gint64 upstreamBytes = -1;
  if (path != nullptr &&
      gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &upstreamBytes) &&
      upstreamBytes >= 0 && static_cast<std::uint64_t>(upstreamBytes) != d.avi.fileSize) {
    GST_ELEMENT_ERROR(
        self, STREAM, DEMUX, ("The AVI file changed while it was opened."),
        ("%s: upstream gives %" G_GINT64_FORMAT " bytes, the file holds %" G_GUINT64_FORMAT,
         name.c_str(), upstreamBytes, d.avi.fileSize));
    g_free(path);
    return false;
  }
  g_free(path);
  const bool drk1 = d.avi.header.compression == drk::media::FourCC('D', 'R', 'K', '1') ||
                    d.avi.header.compression == drk::media::FourCC('d', 'r', 'k', '1');
  if (!drk1) {
    GST_ELEMENT_ERROR(
        self, STREAM, WRONG_TYPE, ("The AVI file's video is not DRK1."),
        ("%s: %s", name.c_str(), drk::media::FourCCText(d.avi.header.compression).c_str()));
    return false;
  }
  // A file cut off while it was written plays to its last whole frame; one whose index is
  // broken plays the chunks the reader found by walking the file.
  if (d.avi.truncated) {
    GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                        ("The AVI file is cut off; it plays to its last whole frame."),
                        ("%s: %s", name.c_str(), d.avi.damage.c_str()));
  } else if (!d.avi.damage.empty()) {
    GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                        ("The AVI file's index is damaged; it plays the chunks found in the file."),
                        ("%s: %s", name.c_str(), d.avi.damage.c_str()));
  }

  const guint group = gst_util_group_id_next();
  d.outputs.reserve(1 + d.avi.streams.size());
  Output video;
  video.video = true;
  video.chunks = &d.avi.frames;
  VideoTimes(d.avi, &video);
  d.duration = video.starts.back();
  video.tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "DRK1", nullptr);
  d.outputs.push_back(std::move(video));
  for (const AviStream& stream : d.avi.streams) {
    if (!stream.audio) continue;
    Output sound;
    sound.chunks = &stream.chunks;
    SoundTimes(stream, &sound);
    std::string codec;
    GstCaps* caps = SoundCaps(self, stream, &sound, &codec);
    if (caps == nullptr) {
      GST_ELEMENT_WARNING(
          self, STREAM, DEMUX, ("A sound stream's format cannot be read."),
          ("stream %d: %s, %u channels, %u bytes a block, %u bits a sample; it is "
           "left out",
           stream.number, drk::media::WaveFormatName(stream.wave.subFormat).c_str(),
           stream.wave.channels, stream.wave.blockAlign, stream.wave.bitsPerSample));
      continue;
    }
    sound.tags = gst_tag_list_new_empty();
    if (!codec.empty()) {
      gst_tag_list_add(sound.tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec.c_str(),
                       nullptr);
    }
    if (!stream.name.empty() && g_utf8_validate(stream.name.c_str(), -1, nullptr)) {
      gst_tag_list_add(sound.tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, stream.name.c_str(),
                       nullptr);
    }
    sound.pad = AddOutput(self, &audio_template, "audio_" + std::to_string(d.audioPads++), caps,
                          stream.number, group);
    gst_caps_unref(caps);
    d.outputs.push_back(std::move(sound));
  }
  GstCaps* caps = VideoCaps(d.avi);
  d.outputs.front().pad = AddOutput(self, &video_template, "video_" + std::to_string(d.videoPads++),
                                    caps, d.avi.videoStream, group);
  gst_caps_unref(caps);
  for (Output& out : d.outputs) gst_flow_combiner_add_pad(d.combiner, out.pad);
  for (Output& out : d.outputs) gst_element_add_pad(GST_ELEMENT(self), out.pad);
  gst_element_no_more_pads(GST_ELEMENT(self));
  return true;
}

// --- seeking ---------------------------------------------------------------------------------

// The first chunk of `out` that ends after `time`.
std::size_t ChunkAt(const Output& out, GstClockTime time) {
  const std::size_t n = out.chunks->size();
  if (n == 0 || out.starts[0] == GST_CLOCK_TIME_NONE) return 0;
  const auto end = std::upper_bound(out.starts.begin() + 1, out.starts.end(), time);
  return std::min(static_cast<std::size_t>(end - (out.starts.begin() + 1)), n);
}

// Sets every stream to the segment's start; with `keyUnit` the start moves to the frame the
// flags snap to (every frame is a key frame: before it by default). A stream of no known rate
// starts at its first chunk stored after the video's first frame.
void PlaceStreams(Demux& d, GstSeekFlags flags, bool keyUnit) {
  Output& video = d.outputs.front();
  const std::size_t frames = video.chunks->size();
  GstClockTime start = d.segment.start;
  if (keyUnit && frames != 0) {
    std::size_t frame = std::min(ChunkAt(video, start), frames - 1);
    const GstClockTime before = video.starts[frame];
    const GstClockTime after = video.starts[frame + 1];
    const bool snapAfter = (flags & GST_SEEK_FLAG_SNAP_AFTER) != 0;
    const bool snapBefore = (flags & GST_SEEK_FLAG_SNAP_BEFORE) != 0;
    if (before < start && frame + 1 < frames && snapAfter &&
        (!snapBefore || after - start < start - before)) {
      ++frame;
    }
    start = video.starts[frame];
    d.segment.start = d.segment.time = d.segment.position = start;
  }
  video.next = ChunkAt(video, start);
  const std::uint64_t videoOffset =
      video.next < frames ? (*video.chunks)[video.next].offset : G_MAXUINT64;
  for (Output& out : d.outputs) {
    if (&out != &video) {
      if (!out.chunks->empty() && out.starts[0] == GST_CLOCK_TIME_NONE) {
        const auto first = std::lower_bound(
            out.chunks->begin(), out.chunks->end(), videoOffset,
            [](const AviFrame& chunk, std::uint64_t at) { return chunk.offset < at; });
        out.next = static_cast<std::size_t>(first - out.chunks->begin());
      } else {
        out.next = ChunkAt(out, start);
      }
    }
    out.done = false;
    out.eosSent = false;
    out.discont = true;
  }
}

// A seek in time, forward only. From the application's thread it stops the streaming task
// (after flushing downstream for a flushing seek) and starts it again at the new place.
bool DoSeek(GstDrk1AviDemux* self, GstEvent* event) {
  Demux& d = *self->d;
  gdouble rate = 1;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType startType, stopType;
  gint64 start = 0, stop = 0;
  gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
  if (format != GST_FORMAT_TIME || rate <= 0) {
    GST_DEBUG_OBJECT(self, "only forward seeks in time are served");
    return false;
  }
  // A start past the stop the seek keeps (or sets) is no segment.
  const guint64 keptStop = stopType == GST_SEEK_TYPE_NONE ? d.segment.stop : GST_CLOCK_TIME_NONE;
  const guint64 newStop =
      stopType == GST_SEEK_TYPE_SET && stop >= 0 ? static_cast<guint64>(stop) : keptStop;
  if (startType == GST_SEEK_TYPE_SET && start >= 0 && newStop != GST_CLOCK_TIME_NONE &&
      static_cast<guint64>(start) > newStop) {
    GST_DEBUG_OBJECT(self, "a seek to %" GST_TIME_FORMAT " past its stop", GST_TIME_ARGS(start));
    return false;
  }
  const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  const guint32 seqnum = gst_event_get_seqnum(event);
  if (flush) {
    for (Output& out : d.outputs) {
      GstEvent* e = gst_event_new_flush_start();
      gst_event_set_seqnum(e, seqnum);
      gst_pad_push_event(out.pad, e);
    }
  }
  gst_pad_pause_task(self->sinkpad);
  GST_PAD_STREAM_LOCK(self->sinkpad);
  GstSegment segment = d.segment;
  gboolean update = FALSE;
  const bool done =
      gst_segment_do_seek(&segment, rate, format, flags, startType, static_cast<guint64>(start),
                          stopType, static_cast<guint64>(stop), &update);
  if (done) {
    d.segment = segment;
    PlaceStreams(d, flags, (flags & GST_SEEK_FLAG_KEY_UNIT) != 0);
    d.sendSegment = true;
    d.seqnum = seqnum;
  }
  if (flush) {
    for (Output& out : d.outputs) {
      GstEvent* e = gst_event_new_flush_stop(TRUE);
      gst_event_set_seqnum(e, seqnum);
      gst_pad_push_event(out.pad, e);
    }
  }
  gst_flow_combiner_reset(d.combiner);
  if ((flags & GST_SEEK_FLAG_SEGMENT) != 0) {
    GstMessage* m = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                  static_cast<gint64>(d.segment.start));
    gst_message_set_seqnum(m, seqnum);
    gst_element_post_message(GST_ELEMENT(self), m);
  }
  gst_pad_start_task(self->sinkpad, Loop, self, nullptr);
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  return done;
}

// --- the streaming task ---------------------------------------------------------------------

void PushAll(Demux& d, GstEvent* event) {
  for (Output& out : d.outputs) gst_pad_push_event(out.pad, gst_event_ref(event));
  gst_event_unref(event);
}

// Puts a raw sound chunk's channels into GStreamer's order.
void Reorder(const Output& out, GstBuffer** buffer) {
  *buffer = gst_buffer_make_writable(*buffer);
  GstMapInfo map;
  if (!gst_buffer_map(*buffer, &map, GST_MAP_READWRITE)) return;
  const std::size_t channels = out.reorder.size();
  const std::size_t frameBytes = channels * static_cast<std::size_t>(out.sampleBytes);
  std::vector<guint8> frame(frameBytes);
  for (std::size_t at = 0; at + frameBytes <= map.size; at += frameBytes) {
    std::copy(map.data + at, map.data + at + frameBytes, frame.begin());
    for (std::size_t c = 0; c < channels; ++c) {
      std::copy_n(frame.begin() + static_cast<long>(c) * out.sampleBytes, out.sampleBytes,
                  map.data + at + static_cast<std::size_t>(out.reorder[c]) * out.sampleBytes);
    }
  }
  gst_buffer_unmap(*buffer, &map);
}

// A stream that has gone out to its end while others go on gets its EOS at once: a sink without
// a queue before it would otherwise wait for it to preroll while the others block.
void EndStream(Demux& d, Output* out) {
  out->done = true;
  if (out->eosSent || (d.segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) return;
  out->eosSent = true;
  GstEvent* e = gst_event_new_eos();
  if (d.seqnum != 0) gst_event_set_seqnum(e, d.seqnum);
  gst_pad_push_event(out->pad, e);
}

// The end of the segment (or the file): EOS on every pad, or segment-done for a segment seek.
void Finish(GstDrk1AviDemux* self) {
  Demux& d = *self->d;
  if ((d.segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
    const gint64 stop = d.segment.stop != GST_CLOCK_TIME_NONE ? static_cast<gint64>(d.segment.stop)
                                                              : static_cast<gint64>(d.duration);
    GstMessage* m = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
    gst_message_set_seqnum(m, d.seqnum);
    gst_element_post_message(GST_ELEMENT(self), m);
    GstEvent* e = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
    gst_event_set_seqnum(e, d.seqnum);
    PushAll(d, e);
  } else {
    for (Output& out : d.outputs) EndStream(d, &out);
  }
}

void Pause(GstDrk1AviDemux* self, GstFlowReturn flow) {
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
  gst_pad_pause_task(self->sinkpad);
  if (flow == GST_FLOW_EOS) {
    Finish(self);
  } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
    GST_ELEMENT_FLOW_ERROR(self, flow);
    if (self->d->ready) PushAll(*self->d, gst_event_new_eos());
  }
}

void Loop(gpointer data) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(data);
  Demux& d = *self->d;
  if (!d.ready) {
    if (!ReadHeaders(self)) {
      gst_pad_pause_task(self->sinkpad);
      return;
    }
    GST_OBJECT_LOCK(self);
    d.ready = true;
    GstEvent* seek = d.pendingSeek;
    d.pendingSeek = nullptr;
    GST_OBJECT_UNLOCK(self);
    if (seek != nullptr) {
      gdouble rate = 1;
      GstFormat format;
      GstSeekFlags flags;
      GstSeekType startType, stopType;
      gint64 start = 0, stop = 0;
      gst_event_parse_seek(seek, &rate, &format, &flags, &startType, &start, &stopType, &stop);
      gboolean update = FALSE;
      if (format == GST_FORMAT_TIME && rate > 0 &&
          gst_segment_do_seek(&d.segment, rate, format, flags, startType,
                              static_cast<guint64>(start), stopType, static_cast<guint64>(stop),
                              &update)) {
        PlaceStreams(d, flags, (flags & GST_SEEK_FLAG_KEY_UNIT) != 0);
        d.seqnum = gst_event_get_seqnum(seek);
      }
      gst_event_unref(seek);
    }
  }
  if (d.sendSegment) {
    d.sendSegment = false;
    d.segment.duration = d.duration;
    GstEvent* e = gst_event_new_segment(&d.segment);
    if (d.seqnum != 0) gst_event_set_seqnum(e, d.seqnum);
    PushAll(d, e);
    for (Output& out : d.outputs) {
      if (out.tags == nullptr) continue;
      gst_pad_push_event(out.pad, gst_event_new_tag(gst_tag_list_ref(out.tags)));
    }
    GstTagList* global = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, "AVI", nullptr);
    gst_tag_list_set_scope(global, GST_TAG_SCOPE_GLOBAL);
    PushAll(d, gst_event_new_tag(global));
  }
  // The stream whose next chunk comes first.
  Output* next = nullptr;
  GstClockTime nextTime = GST_CLOCK_TIME_NONE;
  for (Output& out : d.outputs) {
    if (out.done) continue;
    if (out.next >= out.chunks->size()) {
      EndStream(d, &out);
      continue;
    }
    const GstClockTime time = OrderTime(d, out);
    if (d.segment.stop != GST_CLOCK_TIME_NONE && time >= d.segment.stop) {
      EndStream(d, &out);
      continue;
    }
    if (next == nullptr || time < nextTime) {
      next = &out;
      nextTime = time;
    }
  }
  if (next == nullptr) {
    Pause(self, GST_FLOW_EOS);
    return;
  }
  const AviFrame& chunk = (*next->chunks)[next->next];
  if (chunk.size > kMaxChunkBytes) {
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("The AVI file holds a chunk too large to play."),
                      ("a chunk at %" G_GUINT64_FORMAT " of %u bytes", chunk.offset, chunk.size));
    gst_pad_pause_task(self->sinkpad);
    PushAll(d, gst_event_new_eos());
    return;
  }
  GstBuffer* buffer = nullptr;
  GstFlowReturn flow = GST_FLOW_OK;
  if (chunk.size == 0) {
    buffer = gst_buffer_new();
  } else {
    flow = gst_pad_pull_range(self->sinkpad, chunk.offset, chunk.size, &buffer);
    if (flow == GST_FLOW_OK && gst_buffer_get_size(buffer) < chunk.size) {
      // The file grew shorter than its index says since it was read.
      gst_buffer_unref(buffer);
      flow = GST_FLOW_EOS;
    }
    if (flow == GST_FLOW_EOS) {
      GST_ELEMENT_WARNING(
          self, STREAM, DEMUX, ("The AVI file ends before its last chunk."),
          ("a chunk at %" G_GUINT64_FORMAT " of %u bytes", chunk.offset, chunk.size));
      EndStream(d, next);
      return;
    }
    if (flow != GST_FLOW_OK) {
      Pause(self, flow);
      return;
    }
  }
  const GstClockTime start = next->starts[next->next];
  const GstClockTime end = next->starts[next->next + 1];
  GST_BUFFER_PTS(buffer) = start;
  GST_BUFFER_DTS(buffer) = next->video ? start : GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = start != GST_CLOCK_TIME_NONE && end != GST_CLOCK_TIME_NONE
                                    ? end - start
                                    : GST_CLOCK_TIME_NONE;
  GST_BUFFER_OFFSET(buffer) = next->next;
  GST_BUFFER_OFFSET_END(buffer) = next->next + 1;
  if (!next->video && !chunk.keyFrame) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  if (next->discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  next->discont = false;
  if (!next->reorder.empty()) Reorder(*next, &buffer);
  ++next->next;
  if (next->video && start != GST_CLOCK_TIME_NONE) {
    GST_OBJECT_LOCK(self);
    d.segment.position = start;
    GST_OBJECT_UNLOCK(self);
  }
  flow = gst_pad_push(next->pad, buffer);
  if (flow == GST_FLOW_EOS) next->done = true;  // this stream has reached downstream's end
  flow = gst_flow_combiner_update_pad_flow(d.combiner, next->pad, flow);
  if (flow != GST_FLOW_OK) Pause(self, flow);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(parent);
  Demux& d = *self->d;
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || d.duration == GST_CLOCK_TIME_NONE) return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(d.duration));
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      GST_OBJECT_LOCK(self);
      const guint64 position = d.segment.position;
      GST_OBJECT_UNLOCK(self);
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(position));
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) {
        gst_query_set_seeking(query, format, FALSE, -1, -1);
        return TRUE;
      }
      gst_query_set_seeking(
          query, GST_FORMAT_TIME, TRUE, 0,
          d.duration == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(d.duration));
      return TRUE;
    }
    case GST_QUERY_SEGMENT: {
      GstFormat format = d.segment.format;
      const gint64 start = gst_segment_to_stream_time(&d.segment, format, d.segment.start);
      const gint64 stop = d.segment.stop == GST_CLOCK_TIME_NONE
                              ? static_cast<gint64>(d.duration)
                              : gst_segment_to_stream_time(&d.segment, format, d.segment.stop);
      gst_query_set_segment(query, d.segment.rate, format, start, stop);
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    const gboolean done = DoSeek(self, event);
    gst_event_unref(event);
    return done;
  }
  // Upstream holds a file: nothing there wants quality or latency events.
  if (GST_EVENT_TYPE(event) == GST_EVENT_QOS || GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION ||
      GST_EVENT_TYPE(event) == GST_EVENT_LATENCY ||
      GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE) {
    gst_event_unref(event);
    return TRUE;
  }
  return gst_pad_event_default(pad, parent, event);
}

// A source pad of the streams of one file (`group`), with its stream-start and caps.
GstPad* AddOutput(GstDrk1AviDemux* self, GstStaticPadTemplate* templ, const std::string& name,
                  GstCaps* caps, int number, guint group) {
  GstPad* pad = gst_pad_new_from_static_template(templ, name.c_str());
  gst_pad_set_query_function(pad, SrcQuery);
  gst_pad_set_event_function(pad, SrcEvent);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  gchar* id = gst_pad_create_stream_id_printf(pad, GST_ELEMENT(self), "%02d", number);
  GstEvent* start = gst_event_new_stream_start(id);
  g_free(id);
  gst_event_set_group_id(start, group);
  gst_pad_push_event(pad, start);
  gst_pad_set_caps(pad, caps);
  return pad;
}

// --- activation and state --------------------------------------------------------------------

gboolean SinkActivate(GstPad* sinkpad, GstObject* parent) {
  GstQuery* query = gst_query_new_scheduling();
  gboolean pull = FALSE;
  if (gst_pad_peer_query(sinkpad, query)) {
    pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                    GST_SCHEDULING_FLAG_SEEKABLE);
  }
  gst_query_unref(query);
  if (!pull) {
    GST_ELEMENT_ERROR(parent, STREAM, DEMUX, ("The AVI file cannot be read at random places."),
                      ("upstream cannot work in pull mode"));
    return FALSE;
  }
  return gst_pad_activate_mode(sinkpad, GST_PAD_MODE_PULL, TRUE);
}

gboolean SinkActivateMode(GstPad* sinkpad, GstObject* parent, GstPadMode mode, gboolean active) {
  if (mode != GST_PAD_MODE_PULL) return FALSE;
  if (active) return gst_pad_start_task(sinkpad, Loop, parent, nullptr);
  return gst_pad_stop_task(sinkpad);
}

// Events from upstream: in pull mode there are few, and none goes further.
gboolean SinkEvent(GstPad*, GstObject*, GstEvent* event) {
  gst_event_unref(event);
  return TRUE;
}

void Reset(GstDrk1AviDemux* self) {
  Demux& d = *self->d;
  for (Output& out : d.outputs) {
    if (out.pad != nullptr) {
      gst_flow_combiner_remove_pad(d.combiner, out.pad);
      gst_element_remove_pad(GST_ELEMENT(self), out.pad);
    }
    if (out.tags != nullptr) gst_tag_list_unref(out.tags);
  }
  d.outputs.clear();
  d.avi = AviFile{};
  d.ready = false;
  gst_segment_init(&d.segment, GST_FORMAT_TIME);
  d.sendSegment = true;
  d.seqnum = 0;
  if (d.pendingSeek != nullptr) gst_event_unref(d.pendingSeek);
  d.pendingSeek = nullptr;
  d.duration = GST_CLOCK_TIME_NONE;
  gst_flow_combiner_clear(d.combiner);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) Reset(self);
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_drk1_avi_demux_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) Reset(self);
  return result;
}

// A seek sent to the element: before the headers are read it waits for them.
gboolean SendEvent(GstElement* element, GstEvent* event) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(element);
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) {
    return GST_ELEMENT_CLASS(gst_drk1_avi_demux_parent_class)->send_event(element, event);
  }
  GST_OBJECT_LOCK(self);
  const bool ready = self->d->ready;
  if (!ready) {
    if (self->d->pendingSeek != nullptr) gst_event_unref(self->d->pendingSeek);
    self->d->pendingSeek = event;
  }
  GST_OBJECT_UNLOCK(self);
  if (!ready) return TRUE;
  const gboolean done = DoSeek(self, event);
  gst_event_unref(event);
  return done;
}

void Finalize(GObject* object) {
  GstDrk1AviDemux* self = GST_DRK1_AVI_DEMUX(object);
  if (self->d->pendingSeek != nullptr) gst_event_unref(self->d->pendingSeek);
  gst_flow_combiner_free(self->d->combiner);
  delete self->d;
  self->d = nullptr;
  G_OBJECT_CLASS(gst_drk1_avi_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_drk1_avi_demux_class_init(GstDrk1AviDemuxClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  object->finalize = Finalize;
  element->change_state = ChangeState;
  element->send_event = SendEvent;
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &video_template);
  gst_element_class_add_static_pad_template(element, &audio_template);
  gst_element_class_set_static_metadata(
      element, "DRK1 AVI demuxer", "Codec/Demuxer",
      "Demuxes AVI files of DRK1 video, giving the video's format record with its stream flags",
      "DrkPlay1 developers");
  GST_DEBUG_CATEGORY_INIT(gst_drk1_avi_demux_debug, "drk1avidemux", 0, "DRK1 AVI demuxer");
}

static void gst_drk1_avi_demux_init(GstDrk1AviDemux* self) {
  self->d = new Demux();
  self->d->combiner = gst_flow_combiner_new();
  gst_segment_init(&self->d->segment, GST_FORMAT_TIME);
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sinkpad, SinkActivate);
  gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}

namespace drk::gst {

bool RegisterAviDemux(GstPlugin* plugin) {
  gst_riff_init();
  return RegisterDrk1AviTypeFinder(plugin) &&
         gst_element_register(plugin, "drk1avidemux", GST_RANK_PRIMARY, GST_TYPE_DRK1_AVI_DEMUX) !=
             FALSE;
}

}  // namespace drk::gst
