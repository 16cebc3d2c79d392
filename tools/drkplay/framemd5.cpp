// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/framemd5.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "media/partial_outputs.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/ffmpeg_sink.h"

namespace drk::tool {

// Feeds raw pictures and sound packets to libavformat's framemd5 muxer, whose text goes through a
// custom AVIOContext to the descriptor of an OutputFile. Streams are added first, then Begin opens
// the file and writes the header, Picture and Sound queue packets, and Finish drains the queue and
// commits the file. One AVPacket is reused for both kinds of stream, which works because the muxer
// blanks it at each write.
struct FrameHashes::State {
  std::string path;
  media::OutputFile output;
  AVFormatContext* format = nullptr;
  int fd = -1;
  std::vector<std::uint8_t> picture;
  AVPacket* packet = nullptr;

  // This body runs before the members are destroyed, so the AVIOContext is gone before output
  // goes. avformat_free_context does not free a custom pb, and avio_context_free leaves its
  // buffer, hence the three separate steps.
  ~State() {
    if (format != nullptr) {
      if (format->pb != nullptr) {
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
      }
      avformat_free_context(format);
    }
    av_packet_free(&packet);
  }
};

FrameHashes::FrameHashes(std::string path) : s_(std::make_unique<State>()) {
  s_->path = std::move(path);
  // A failed allocation here leaves a null pointer: AddVideo and AddSound then answer -1, and
  // Begin reports the error.
  avformat_alloc_output_context2(&s_->format, nullptr, "framemd5", nullptr);
  s_->packet = av_packet_alloc();
}

FrameHashes::~FrameHashes() = default;

int FrameHashes::AddVideo(AVPixelFormat format, int width, int height, AVRational pixelAspect,
                          AVRational timeBase) {
  AVStream* st = s_->format != nullptr ? avformat_new_stream(s_->format, nullptr) : nullptr;
  if (st == nullptr) return -1;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = format;
  par->width = width;
  par->height = height;
  par->sample_aspect_ratio = pixelAspect;
  // libavformat compares this aspect with the one in codecpar when it writes the header and
  // refuses a clear mismatch, so both are set.
  st->sample_aspect_ratio = pixelAspect;
  st->time_base = timeBase;
  return st->index;
}

int FrameHashes::AddSound(const AVCodecParameters* parameters, AVRational timeBase) {
  AVStream* st = s_->format != nullptr ? avformat_new_stream(s_->format, nullptr) : nullptr;
  if (st == nullptr || avcodec_parameters_copy(st->codecpar, parameters) < 0) return -1;
  st->time_base = timeBase;
  return st->index;
}

bool FrameHashes::Begin(std::string* error) {
  if (s_->format == nullptr || s_->packet == nullptr) {
    *error = "FFmpeg has no framemd5 muxer";
    return false;
  }
  if (!s_->output.Open(s_->path, error)) return false;
  constexpr int kBufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) {
    *error = "out of memory";
    return false;
  }
  // The descriptor still belongs to output. The callback gets the address of fd, which stays valid
  // because State lives on the heap.
  s_->fd = fileno(s_->output.Stream());
  s_->format->pb =
      avio_alloc_context(buffer, kBufferBytes, 1, &s_->fd, nullptr, WriteToDescriptor, nullptr);
  if (s_->format->pb == nullptr) {
    // The buffer passes to the AVIOContext only when that is made; until then it must be freed
    // here.
    av_free(buffer);
    *error = "out of memory";
    return false;
  }
  s_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int result = avformat_write_header(s_->format, nullptr);
  if (result < 0) {
    *error = "FFmpeg cannot begin the frame hashes: " + AvText(result);
    return false;
  }
  return true;
}

bool FrameHashes::Picture(int stream, const AVFrame& frame, std::int64_t pts, std::string* error) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Alignment 1 packs rows without padding, so the caller's linesize does not affect the hash.
  const int bytes = av_image_get_buffer_size(format, frame.width, frame.height, 1);
  if (bytes < 0 || av_new_packet(s_->packet, bytes) < 0) {
    *error = "out of memory";
    return false;
  }
  av_image_copy_to_buffer(s_->packet->data, bytes, frame.data, frame.linesize, format, frame.width,
                          frame.height, 1);
  // The unused byte of 32-bit RGB is not coded: a lossless decoder gives it as 0.
  const int unused = format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_RGB0   ? 3
                     : format == AV_PIX_FMT_0BGR || format == AV_PIX_FMT_0RGB ? 0
                                                                              : -1;
  // For a BGR0 picture of 2 x 1, bytes is 8 and offsets 3 and 7 are cleared; for 0RGB, 0 and 4.
  // With -1 the loop never runs.
  for (int at = unused; unused >= 0 && at < bytes; at += 4) s_->packet->data[at] = 0;
  s_->packet->stream_index = stream;
  s_->packet->pts = s_->packet->dts = pts;
  s_->packet->duration = 1;
  s_->packet->flags |= AV_PKT_FLAG_KEY;
  // The muxer takes the packet's reference and leaves it blank.
  const int result = av_interleaved_write_frame(s_->format, s_->packet);
  if (result < 0) {
    *error = "cannot write: " + AvText(result);
    return false;
  }
  return true;
}

bool FrameHashes::Sound(int stream, const AVPacket& packet, std::string* error) {
  // Takes a new reference, so the caller's packet keeps its own stream index and data; timestamps
  // and duration carry over unchanged.
  if (av_packet_ref(s_->packet, &packet) < 0) {
    *error = "out of memory";
    return false;
  }
  s_->packet->stream_index = stream;
  const int result = av_interleaved_write_frame(s_->format, s_->packet);
  if (result < 0) {
    *error = "cannot write: " + AvText(result);
    return false;
  }
  return true;
}

bool FrameHashes::Finish(std::string* error) {
  const int result = av_write_trailer(s_->format);
  // Write errors may surface only when buffered text reaches the descriptor, so pb->error is read
  // after this flush, and Commit runs only if both checks pass.
  avio_flush(s_->format->pb);
  if (result < 0 || s_->format->pb->error < 0) {
    *error = "cannot write: " + AvText(result < 0 ? result : s_->format->pb->error);
    return false;
  }
  return s_->output.Commit(error);
}

}  // namespace drk::tool
