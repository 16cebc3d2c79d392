// SPDX-License-Identifier: BSD-2-Clause
// drkplay verify: the capture is decoded through the codec as convert decodes it, each picture
// turned into the archive's pixel format by convert's own path (the codec's format that is that
// pixel format where there is one, else its YUY2 or RGB made planar and converted by libswscale
// as the encoders' pictures are), and compared byte for byte with the archive's pictures as
// libavcodec decodes them; the sound of each track is decoded on both sides and compared sample
// for sample. A lossy archive is never called equal: its PSNR is said instead.
#include "tools/drkplay/verify.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/audio.h"
#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/pixel_convert.h"
#include "media/pixels.h"
#include "media/scaler.h"
#include "media/stream_flags.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/ffmpeg_ptr.h"
#include "tools/drkplay/ffmpeg_sink.h"

namespace drk::tool {

using media::AudioFeed;
using media::AudioPacket;
using media::AviFile;
using media::AviStream;
using media::FieldOrder;
using media::FilePtr;
using media::FindNamedOutput;
using media::NamedOutput;
using media::WaveFormat;

// Adds the verify command and runs it, deciding whether an archive decodes to the same pictures
// and sound as its capture. RunVerify settles the stream flags and frame rate, then calls
// CompareVideo once and CompareSound for the capture's tracks in turn. These return 0, or the exit
// status of an error already printed, and leave what they found in VideoResult and SoundResult.
// CompareVideo pairs pictures by number and lets CapturePictures bring the capture's side to the
// archive's pixel format; CompareSound fills two Samples buffers and compares the part both hold.
// A difference is therefore a finding and not an error, and RunVerify turns the findings into the
// verdict and exit status.
CLI::App* AddVerify(CLI::App& app, VerifyOptions* o) {
  CLI::App* verify = app.add_subcommand(
      "verify", "Compare an archive copy's pictures and sound with the capture's, decoded");
  verify->add_option("CAPTURE", o->capture, "The DRK1 or YUY2 AVI")->required();
  verify
      ->add_option("ARCHIVE", o->archive,
                   "drkplay's .mkv, .mov or .avi output of it, or a copy FFmpeg reads")
      ->required();
  verify->add_option("--stream-flags", o->streamFlags,
                     "HEX: decode the capture as if its format record held these DRK1 stream "
                     "flags (as convert was given them)");
  verify->add_option("--registry", o->common.registry, "A .reg file with the codec's settings");
  return verify;
}

namespace {

// On success `format` owns an open context positioned at the start of the archive. Callers that
// read packets open their own, because reading moves the position.
bool OpenArchive(const std::string& path, InputFormatPtr* format, std::string* error) {
  AVFormatContext* f = nullptr;
  int result = avformat_open_input(&f, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    *error = "FFmpeg cannot read it: " + AvText(result);
    return false;
  }
  // Ownership passes to the caller's pointer before the streams are probed, so a failure below
  // still closes the file. When avformat_open_input itself fails it frees its context, and nothing
  // is left to hand over.
  format->reset(f);
  result = avformat_find_stream_info(f, nullptr);
  if (result < 0) {
    *error = "FFmpeg cannot read its streams: " + AvText(result);
    return false;
  }
  return true;
}

// What drkplay said of the pictures in the archive's tags (its convert options), or empty.
std::string ArchiveSettings(const AVFormatContext* format) {
  // The first of the two names that is present with a value wins. An archive with neither tag
  // gives an empty string, which callers take as nothing to report.
  for (const char* name : {"ENCODER_SETTINGS", "org.drkplay.encoder.settings"}) {
    const AVDictionaryEntry* tag = av_dict_get(format->metadata, name, nullptr, 0);
    if (tag != nullptr && tag->value != nullptr) return tag->value;
  }
  return {};
}

bool OpenDecoder(const AVCodecParameters* par, int threads, CodecContextPtr* codec,
                 std::string* error) {
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) {
    *error = std::string("FFmpeg cannot decode ") + avcodec_get_name(par->codec_id);
    return false;
  }
  codec->reset(avcodec_alloc_context3(decoder));
  // The stream's parameters, extradata included, are copied into the context before avcodec_open2,
  // because many decoders read them while opening.
  if (*codec == nullptr || avcodec_parameters_to_context(codec->get(), par) < 0) {
    *error = "out of memory";
    return false;
  }
  (*codec)->thread_count = threads;
  const int result = avcodec_open2(codec->get(), decoder, nullptr);
  if (result < 0) {
    *error = std::string("FFmpeg cannot decode ") + avcodec_get_name(par->codec_id) + ": " +
             AvText(result);
    return false;
  }
  return true;
}

// The byte of 32-bit RGB that holds no colour (-1 for other formats): not compared.
int UnusedByte(AVPixelFormat format) {
  if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_RGB0) return 3;
  if (format == AV_PIX_FMT_0BGR || format == AV_PIX_FMT_0RGB) return 0;
  return -1;
}

// The four interlaced orders are grouped by the first letter of FFmpeg's name, the field coded
// first: TT and TB give top first, BB and BT give bottom first. Values outside the cases,
// AV_FIELD_UNKNOWN among them, become kUnknown.
FieldOrder FieldsOf(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      return FieldOrder::kTopFirst;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      return FieldOrder::kBottomFirst;
    case AV_FIELD_PROGRESSIVE:
      return FieldOrder::kProgressive;
    default:
      return FieldOrder::kUnknown;
  }
}

// The capture's pictures in the archive's pixel format, packed as rawvideo (planes one after
// another, rows unpadded).
class CapturePictures {
 public:
  // Must succeed before Next or Picture is used: it chooses the codec's output format, builds the
  // scaler if one is needed, and fills the first picture. The steps depend on each other, since
  // Convert at the end reads the chosen format, `scaler_`, `prepared_` and `bytes_`.
  bool Open(const AviFile& avi, std::uint32_t streamFlags, AVPixelFormat target, FieldOrder fields,
            std::string* error) {
    width_ = avi.header.width;
    height_ = std::abs(avi.header.height);
    target_ = target;
    fields_ = fields;
    if (!OpenVideoDecoder(d_, avi, streamFlags, error)) return false;
    // The codec's own format where it writes the archive's pixel format, else its YUV or RGB.
    const char* name = av_get_pix_fmt_name(target);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(target);
    const NamedOutput* format = nullptr;
    // The match is on FFmpeg's name for the pixel format, and the first entry that has it is
    // taken. With a match the codec writes the archive's format itself, which can spare a
    // conversion.
    for (const NamedOutput& f : media::NamedOutputs()) {
      if (name != nullptr && std::strcmp(f.ffmpegPixFmt, name) == 0) {
        format = &f;
        break;
      }
    }
    if (format == nullptr) {
      // Without a match the colour family decides, so the codec's output stays on the same side of
      // the RGB/YUV divide as the archive. A 10-bit 4:2:2 archive, for example, is compared
      // through yuy2, and a gbrp one through rgb24.
      const bool rgb = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
      format = FindNamedOutput(rgb ? "rgb24" : "yuy2");
    }
    if (!BeginWith(d_, *format, width_, height_)) {
      *error = d_.refusal;
      return false;
    }
    prepared_ = PreparedFormat(*format);
    // `prepared_` is what Convert's first stage yields from the chosen format. If that is already
    // the archive's format, `scaler_` stays null, and Convert takes the null as the sign to write
    // straight into `picture_`. Source and destination sizes are the same, so the scaler changes
    // only the pixel format.
    if (prepared_ != target_) {
      scaler_.reset(media::MakeFieldScaler(fields_, width_, height_, prepared_, width_, height_,
                                           target_,
                                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT));
      if (scaler_ == nullptr) {
        *error = std::string("libswscale cannot convert ") + format->name + " to " + name;
        return false;
      }
    }
    // Alignment 1 means rows without padding. `bytes_` is thus the exact length of a packed
    // picture, and CompareVideo sizes its own buffer by it.
    bytes_ = static_cast<std::size_t>(av_image_get_buffer_size(target_, width_, height_, 1));
    // A frame the codec does not draw before any it draws is blank, as convert writes it.
    const std::vector<std::uint8_t> blank(media::CodecFrameBytes(*format, width_, height_), 0);
    // The blank frame takes the same path as a decoded one, so `picture_` has its full size and
    // the archive's layout even if the first frames draw nothing.
    Convert(blank.data(), true);
    return true;
  }

  // The picture of frame `data`: false with `problem` when the codec cannot decode it. A frame
  // the codec does not draw repeats the last picture.
  bool Next(const std::vector<std::uint8_t>& data, std::string* problem) {
    // Frames must be passed in order and without gaps, because `picture_` carries over: a frame
    // with `drawn` 0 leaves it untouched, and the picture before it is what gets compared.
    if (d_.Decode(data) != DRKPLAY1_OK) {
      *problem = d_.Message();
      return false;
    }
    if (d_.info.drawn != 0) Convert(d_.frame.data(), d_.info.top_row_first == 1);
    return true;
  }
  const std::vector<std::uint8_t>& Picture() const { return picture_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  // As convert's FFmpeg outputs prepare a frame: upright planes, then the encoder's pixel format.
  void Convert(const std::uint8_t* frame, bool topRowFirst) {
    const NamedOutput& format = *d_.format;
    const Drkplay1OutputFormat& p = *format.picture;
    const std::size_t w = static_cast<std::size_t>(width_);
    const std::size_t h = static_cast<std::size_t>(height_);
    // Without a scaler the planes are already the finished picture, so they are built in
    // `picture_` itself. With one they are an intermediate that the scaler reads.
    std::vector<std::uint8_t>& planes = scaler_ != nullptr ? planes_ : picture_;
    switch (p.family) {
      case DRKPLAY1_FAMILY_PACKED:
        // Packed 4:2:2 at 8 bits takes two bytes a pixel, so 720 x 576 needs 829440 bytes. The
        // padding is slack behind the picture for code that reads past its end in wide steps.
        planes.resize(2 * w * h + AV_INPUT_BUFFER_PADDING_SIZE);
        media::PackedToPlanar422(frame, media::IsUyvy(p), width_, height_, planes.data(),
                                 !topRowFirst);
        break;
      case DRKPLAY1_FAMILY_PLANAR: {
        const Drkplay1Layout layout = media::FrameLayout(p, width_, height_);
        planes.resize(layout.bytes + AV_INPUT_BUFFER_PADDING_SIZE);
        std::uint8_t* to = planes.data();
        // The planes are written in the order first, U, V, wherever the codec's layout puts them.
        // A format that stores V before U thus still comes out in the order of FFmpeg's planar YUV
        // formats.
        for (const int plane : {0, media::UPlane(p), media::VPlane(p)}) {
          const Drkplay1Plane& at = layout.planes[plane];
          std::memcpy(to, frame + at.offset, at.bytes);
          to += at.bytes;
        }
        // The flip comes after the planes are gathered, so it works on the copy and leaves the
        // codec's frame as it was.
        if (!topRowFirst) media::FlipFrame(format, width_, height_, planes.data());
        break;
      }
      case DRKPLAY1_FAMILY_RGB:
      case DRKPLAY1_FAMILY_PALETTE:
        // Palette frames are looked up in the decoder's palette and join the RGB path here, so
        // both end as three bytes a pixel.
        planes.resize(3 * w * h + AV_INPUT_BUFFER_PADDING_SIZE);
        media::FrameToRgb(format, width_, height_, frame, d_.palette, planes.data());
        if (!topRowFirst)
          media::FlipFrame(*FindNamedOutput("rgb24"), width_, height_, planes.data());
        break;
    }
    if (scaler_ == nullptr) {
      // Cuts off the padding added above. The comparison runs over `bytes_` bytes, and slack must
      // not count as part of the picture.
      picture_.resize(bytes_);
    } else {
      constexpr int kAlign = 32;  // as the encoders' pictures are converted
      std::uint8_t* from[4] = {};
      int fromLines[4] = {};
      // The source rows are laid out with alignment 1 because the planes above were written
      // without row padding. Any other alignment would give wrong plane offsets and line sizes.
      av_image_fill_arrays(from, fromLines, planes_.data(), prepared_, width_, height_, 1);
      scaled_.resize(
          static_cast<std::size_t>(av_image_get_buffer_size(target_, width_, height_, kAlign)) +
          AV_INPUT_BUFFER_PADDING_SIZE);
      std::uint8_t* to[4] = {};
      int toLines[4] = {};
      av_image_fill_arrays(to, toLines, scaled_.data(), target_, width_, height_, kAlign);
      media::ScaleFields(scaler_.get(), fields_, prepared_, from, fromLines, height_, target_, to,
                         toLines, height_);
      picture_.resize(bytes_);
      // Removes the row padding that the 32-byte alignment put in: a 720-byte row lies in 736
      // bytes in `scaled_`, and the 16 extra bytes are dropped here.
      av_image_copy_to_buffer(picture_.data(), static_cast<int>(bytes_), to, toLines, target_,
                              width_, height_, 1);
    }
    const int unused = UnusedByte(target_);
    // Clears the byte that carries no colour, as CompareVideo does on its side, so its content
    // cannot make equal pictures differ. For BGR0 that is bytes 3, 7, 11 and so on. For other
    // formats `unused` is -1, which wraps to a huge `at`, and the test of `unused` keeps the loop
    // from running.
    for (std::size_t at = unused; unused >= 0 && at < bytes_; at += 4) picture_[at] = 0;
  }

  DecoderInstance d_;
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat target_ = AV_PIX_FMT_NONE;
  AVPixelFormat prepared_ = AV_PIX_FMT_NONE;
  FieldOrder fields_ = FieldOrder::kUnknown;
  // Null when the codec's output needs no conversion; Convert and Open both go by this.
  SwsPtr scaler_;
  std::size_t bytes_ = 0;
  std::vector<std::uint8_t> planes_;
  std::vector<std::uint8_t> scaled_;
  // The last picture drawn, kept between calls to Next. CompareVideo reads it through a reference,
  // so the next call may change what it sees.
  std::vector<std::uint8_t> picture_;
};

// Squared differences of the samples of a picture, for the PSNR of a lossy archive: of the
// first plane (luma, or all of packed RGB) and of every sample.
struct Errors {
  double lumaSum = 0;
  double lumaCount = 0;
  double allSum = 0;
  double allCount = 0;
  // Largest value a sample can have, replaced by Add from the bit depth: 255 for 8 bits, 1023 for
  // 10.
  double peak = 255;

  // Adds one pair of pictures to the running sums, so the PSNR is taken over all compared pictures
  // together and is not a mean of per-picture values. `bytes` and `lumaBytes` count bytes, not
  // samples, at every depth.
  void Add(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, std::size_t lumaBytes,
           int depth) {
    const bool wide = depth > 8;
    peak = static_cast<double>((1 << depth) - 1);
    const std::size_t step = wide ? 2 : 1;
    for (std::size_t i = 0; i + step <= bytes; i += step) {
      // Samples deeper than 8 bits take two bytes, low byte first: bytes 0x34 and 0x02 give 0x234,
      // or 564.
      const int x = wide ? a[i] | a[i + 1] << 8 : a[i];
      const int y = wide ? b[i] | b[i + 1] << 8 : b[i];
      const double e = static_cast<double>(x - y) * (x - y);
      allSum += e;
      allCount += 1;
      if (i < lumaBytes) {
        lumaSum += e;
        lumaCount += 1;
      }
    }
  }
  static std::string Db(double sum, double count, double peak) {
    // No samples gives "-", since there is nothing to average. A sum of zero would divide by zero
    // below and is reported as "inf", the PSNR of identical pictures.
    if (count == 0) return "-";
    if (sum == 0) return "inf";
    char text[32];
    // This is 10 * log10(peak² / mean squared error), with the mean written as sum / count. An
    // 8-bit picture whose samples are all off by one has a mean error of 1 and gives 48.13 dB.
    std::snprintf(text, sizeof text, "%.2f", 10 * std::log10(peak * peak * count / sum));
    return text;
  }
};

// `archivePictures` counts all pictures the archive decodes to, even those past the capture's end,
// while `compared` counts only the pairs. `firstDiffering` means something only when `differing`
// is above zero.
struct VideoResult {
  std::uint64_t capturePictures = 0;
  std::uint64_t archivePictures = 0;
  std::uint64_t compared = 0;
  std::uint64_t differing = 0;
  std::uint64_t firstDiffering = UINT64_MAX;
  bool lossy = false;
  std::string coding;    // "ffv1, yuv422p"
  std::string settings;  // what drkplay's tags say shaped the pictures
  Errors errors;
};

// Decodes the archive's video and the capture's frames side by side. Answers 0, or the exit
// status of an error already said.
int CompareVideo(const VerifyOptions& o, const AviFile& avi, std::FILE* file,
                 std::uint32_t streamFlags, VideoResult* r) {
  InputFormatPtr format;
  std::string error;
  if (!OpenArchive(o.archive, &format, &error)) return Fail(o.archive, error);
  const int vs = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vs < 0) return Fail(o.archive, "it has no video stream");
  const AVCodecParameters* par = format->streams[vs]->codecpar;
  // Read before the size check so that the refusal below can say which options made the archive.
  r->settings = ArchiveSettings(format.get());
  CodecContextPtr decoder;
  if (!OpenDecoder(par, DefaultThreads(), &decoder, &error)) return Fail(o.archive, error);
  const int width = avi.header.width;
  const int height = std::abs(avi.header.height);
  // Checked before anything is decoded, because byte for byte comparison only makes sense for
  // pictures of one size. A scaled copy is therefore an error and gets no verdict.
  if (par->width != width || par->height != height) {
    return Fail(o.archive, "its pictures are " + std::to_string(par->width) + " x " +
                               std::to_string(par->height) + ", the capture's " +
                               std::to_string(width) + " x " + std::to_string(height) +
                               ": not a copy at the capture's size" +
                               (r->settings.empty() ? "" : " (made with " + r->settings + ")"));
  }
  const auto target = static_cast<AVPixelFormat>(par->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(target);
  if (desc == nullptr) return Fail(o.archive, "its pictures have no pixel format FFmpeg names");
  if (target == AV_PIX_FMT_PAL8) return Fail(o.archive, "8-bit palette pictures are not compared");
  const AVCodecDescriptor* coding = avcodec_descriptor_get(par->codec_id);
  // A codec FFmpeg has no descriptor for counts as lossy, so equality is not claimed for it. The
  // same goes for a codec that has both modes, such as H.264: the lossy property decides, whatever
  // mode the file was made in.
  r->lossy = coding == nullptr || (coding->props & AV_CODEC_PROP_LOSSY) != 0;
  r->coding = std::string(avcodec_get_name(par->codec_id)) + ", " + desc->name;
  CapturePictures capture;
  if (!capture.Open(avi, streamFlags, target, FieldsOf(par->field_order), &error)) {
    return Fail(o.capture, error);
  }
  // The luma plane's bytes (or all of a packed picture's).
  const int lumaLine = av_image_get_linesize(target, width, 0);
  // For planar formats the first plane comes first in the packed picture, so its length alone
  // marks where it ends. With yuv422p at 720 x 576 that is 414720 of 829440 bytes. Grey and packed
  // formats have no separate planes to split, so the whole picture counts.
  const std::size_t lumaBytes =
      desc->nb_components > 1 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) != 0
          ? static_cast<std::size_t>(lumaLine) * static_cast<std::size_t>(height)
          : capture.Bytes();
  r->capturePictures = avi.frames.size();
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (packet == nullptr || frame == nullptr) return Fail(o.archive, "out of memory");
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> picture(capture.Bytes());
  const int unused = UnusedByte(target);
  // Handles one decoded archive picture and returns 0 to go on or an exit status to stop. The
  // count rises before the early return, so pictures beyond the capture's last are still counted
  // for the report, though there is nothing to compare them with.
  auto take = [&](AVFrame* f) -> int {
    const std::uint64_t n = r->archivePictures++;
    if (n >= r->capturePictures) return 0;
    // The buffer and the capture's pictures were set up for one size and format. A stream that
    // changes midway would not fit them, so it ends the run.
    if (f->width != width || f->height != height || f->format != target) {
      return Fail(o.archive, "picture " + std::to_string(n) + " changes size or pixel format");
    }
    if (!ReadAviFrame(file, avi.frames[n], &data)) {
      return Fail(o.capture, "frame " + std::to_string(n) + " cannot be read");
    }
    std::string problem;
    if (!capture.Next(data, &problem)) {
      return Fail(o.capture, "frame " + std::to_string(n) + ": " + problem);
    }
    // Packs the frame with alignment 1, the layout `capture.Picture()` has, so that one memcmp can
    // cover the whole picture.
    av_image_copy_to_buffer(picture.data(), static_cast<int>(picture.size()), f->data, f->linesize,
                            target, width, height, 1);
    for (std::size_t at = unused; unused >= 0 && at < picture.size(); at += 4) picture[at] = 0;
    ++r->compared;
    const std::vector<std::uint8_t>& want = capture.Picture();
    if (std::memcmp(want.data(), picture.data(), picture.size()) != 0) {
      if (r->differing++ == 0) r->firstDiffering = n;
    }
    // The sums are kept only for lossy archives, whose report gives a PSNR; a lossless one is
    // judged by the memcmp alone.
    if (r->lossy) {
      r->errors.Add(want.data(), picture.data(), picture.size(), lumaBytes, desc->comp[0].depth);
    }
    return 0;
  };
  // Takes all the frames the decoder has ready. EAGAIN means it wants another packet and EOF that
  // it is drained; both are normal ends and return 0.
  auto receive = [&]() -> int {
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return Fail(o.archive, "FFmpeg cannot decode its pictures: " + AvText(got));
      const int status = take(frame.get());
      av_frame_unref(frame.get());
      if (status != 0) return status;
    }
  };
  for (;;) {
    const int read = av_read_frame(format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return Fail(o.archive, "cannot read it: " + AvText(read));
    if (packet->stream_index == vs) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0) return Fail(o.archive, "FFmpeg cannot decode its pictures: " + AvText(sent));
      // Emptying the decoder after every packet leaves it room for the next one, so
      // avcodec_send_packet does not answer EAGAIN above.
      if (const int status = receive()) return status;
    } else {
      av_packet_unref(packet.get());
    }
  }
  // A null packet starts draining. Decoders with several threads or reordered frames hold pictures
  // back, and without this step the archive's last ones would be missed and reported as lacking.
  avcodec_send_packet(decoder.get(), nullptr);
  return receive();
}

// Decoded samples, interleaved, in the order they play.
struct Samples {
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;  // bytes already compared
  // The packed form of the decoder's sample format. Because Add interleaves planar sound, a planar
  // and a packed decoder of the same sample type count as the same format.
  int format = AV_SAMPLE_FMT_NONE;
  int channels = 0;
  int rate = 0;
  bool end = false;

  void Add(const AVFrame& f) {
    format = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f.format));
    channels = f.ch_layout.nb_channels;
    rate = f.sample_rate;
    const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f.format));
    const std::size_t n = static_cast<std::size_t>(f.nb_samples) * channels * bps;
    const std::size_t at = bytes.size();
    bytes.resize(at + n);
    if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f.format))) {
      std::memcpy(bytes.data() + at, f.extended_data[0], n);
      return;
    }
    std::uint8_t* to = bytes.data() + at;
    // Planar sound has one buffer for each channel; this writes sample by sample across them, so
    // L0 L1 and R0 R1 become L0 R0 L1 R1. `extended_data` is used because `data` has pointers for
    // eight channels only.
    for (int s = 0; s < f.nb_samples; ++s) {
      for (int c = 0; c < channels; ++c) {
        std::memcpy(to, f.extended_data[c] + static_cast<std::size_t>(s) * bps, bps);
        to += bps;
      }
    }
  }
  std::size_t Left() const { return bytes.size() - used; }
  // Drops compared bytes once there is at least 1 MiB of them. Erasing moves the rest of the
  // buffer to the front, so doing it after every packet would copy far more.
  void Compact() {
    if (used < (1u << 20)) return;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
    used = 0;
  }
};

// Sends one packet, or null to drain, and appends everything the decoder then gives. Like
// `receive` in CompareVideo it stops at EAGAIN or EOF, so the decoder is ready for the next packet
// on return.
bool DecodeInto(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, Samples* out) {
  const int sent = avcodec_send_packet(decoder, packet);
  if (sent < 0 && sent != AVERROR_EOF) return packet == nullptr;  // a damaged packet is left out
  for (;;) {
    const int got = avcodec_receive_frame(decoder, frame);
    if (got < 0) return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
    out->Add(*frame);
    av_frame_unref(frame);
  }
}

// `equal` starts false and is set only when a whole track matched, so an early return with a note
// counts against the archive. An empty note means there is nothing to report.
struct SoundResult {
  int track = 0;
  std::string note;  // how the track compared, for the closing lines
  bool equal = false;
};

// Compares sound track `t` of the capture with the archive's `t`th audio stream, sample for
// sample. Answers 0, or the exit status of an error already said.
int CompareSound(const VerifyOptions& o, const AviFile& avi, std::size_t t, bool cutAtPictures,
                 SoundResult* r) {
  InputFormatPtr format;
  std::string error;
  if (!OpenArchive(o.archive, &format, &error)) return Fail(o.archive, error);
  int as = -1;
  for (unsigned i = 0, k = 0; i < format->nb_streams; ++i) {
    // `k` counts audio streams only, so with video as stream 0 and sound as streams 1 and 2, track
    // 1 is found at index 2. If there are too few, `as` stays -1.
    if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (k++ == t) as = static_cast<int>(i);
  }
  AudioFeed feed;
  if (!feed.Open(avi, 0, avi.frames.size() - 1, &error)) return Fail(o.capture, error);
  if (t >= feed.TrackCount()) return 0;
  r->track = feed.Stream(t).number;
  const std::string name = "sound stream " + std::to_string(r->track);
  if (as < 0) {
    r->note = name + ": missing from the archive";
    return 0;
  }
  // Matroska and QuickTime outputs end the sound a frame after the last picture.
  if (cutAtPictures) feed.EndAt(static_cast<double>(avi.frames.size() + 1) / avi.FramesPerSecond());
  const AVCodecParameters* archivePar = format->streams[as]->codecpar;
  const AVCodecDescriptor* coding = avcodec_descriptor_get(archivePar->codec_id);
  if (coding == nullptr || (coding->props & AV_CODEC_PROP_LOSSY) != 0) {
    r->note = name + ": lossy in the archive (" + avcodec_get_name(archivePar->codec_id) +
              "), not compared sample for sample";
    return 0;
  }
  CodecContextPtr archiveDecoder;
  if (!OpenDecoder(archivePar, 1, &archiveDecoder, &error)) return Fail(o.archive, error);
  const AviStream& in = feed.Stream(t);
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (par == nullptr) return Fail(o.capture, "out of memory");
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AudioCodecId(in.wave);
  par->sample_rate = static_cast<int>(in.wave.samplesPerSec);
  av_channel_layout_default(&par->ch_layout, in.wave.channels);
  par->bits_per_coded_sample = in.wave.bitsPerSample;
  par->block_align = in.wave.blockAlign;
  // The format record's own count of extra bytes sits at offset 16 and the bytes themselves start
  // at 18. The count is capped by what the record holds: with 50 bytes and a stated count of 40,
  // only 32 are used.
  const std::size_t extra =
      in.format.size() >= 18
          ? std::min<std::size_t>(media::riff::Le16(in.format.data() + 16), in.format.size() - 18)
          : 0;
  // In the extensible format these bytes hold the channel mask and subformat, not setup data for a
  // decoder, so they are not passed on.
  if (extra > 0 && in.wave.formatTag != media::kWaveFormatExtensible) {
    // Allocated with FFmpeg's allocator because avcodec_parameters_free releases it, and zeroed
    // because decoders expect zero padding after the extradata.
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata != nullptr) {
      std::memcpy(par->extradata, in.format.data() + 18, extra);
      par->extradata_size = static_cast<int>(extra);
    }
  }
  CodecContextPtr captureDecoder;
  const bool opened = OpenDecoder(par, 1, &captureDecoder, &error);
  // The decoder has its own copy of the parameters, so they are freed here whether or not it
  // opened.
  avcodec_parameters_free(&par);
  if (!opened) return Fail(o.capture, name + ": " + error);

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (packet == nullptr || frame == nullptr) return Fail(o.archive, "out of memory");
  Samples archive;
  Samples capture;
  AudioPacket chunk;
  std::uint64_t position = 0;  // sample frames compared
  std::uint64_t differing = 0;
  std::uint64_t firstDiffering = UINT64_MAX;
  while (!archive.end || !capture.end) {
    // Reads from the side with fewer bytes waiting, the archive on a tie, so neither buffer grows
    // far ahead of the other. Once one side has ended the other is read to its end, which is how
    // surplus samples get counted.
    const bool moreArchive = !archive.end && (capture.end || archive.Left() <= capture.Left());
    if (moreArchive) {
      const int read = av_read_frame(format.get(), packet.get());
      if (read == AVERROR_EOF) {
        DecodeInto(archiveDecoder.get(), nullptr, frame.get(), &archive);
        archive.end = true;
      } else if (read < 0) {
        return Fail(o.archive, "cannot read it: " + AvText(read));
      } else {
        if (packet->stream_index == as) {
          DecodeInto(archiveDecoder.get(), packet.get(), frame.get(), &archive);
        }
        av_packet_unref(packet.get());
      }
    } else {
      bool got = false;
      // Next returns false both at the end and on failure, and the text in `error` tells them
      // apart. It must be empty beforehand.
      error.clear();
      while (feed.Next(std::numeric_limits<double>::infinity(), &chunk, &error)) {
        // The feed hands out packets of all tracks; those of other tracks are passed over until
        // one for this track turns up.
        if (chunk.track != t || chunk.data.empty()) continue;
        if (av_new_packet(packet.get(), static_cast<int>(chunk.data.size())) < 0) {
          return Fail(o.capture, "out of memory");
        }
        std::memcpy(packet->data, chunk.data.data(), chunk.data.size());
        DecodeInto(captureDecoder.get(), packet.get(), frame.get(), &capture);
        av_packet_unref(packet.get());
        got = true;
        break;
      }
      if (!error.empty()) return Fail(o.capture, error);
      if (!got) {
        DecodeInto(captureDecoder.get(), nullptr, frame.get(), &capture);
        capture.end = true;
      }
    }
    // Tested once both sides have decoded something and before any bytes are compared, since
    // samples of another type, channel count or rate would not line up. The note is a finding, so
    // the status is still 0.
    if (archive.format != AV_SAMPLE_FMT_NONE && capture.format != AV_SAMPLE_FMT_NONE &&
        (archive.format != capture.format || archive.channels != capture.channels ||
         archive.rate != capture.rate)) {
      r->note =
          name + ": the archive holds it as " + std::to_string(archive.channels) + " channels of " +
          av_get_sample_fmt_name(static_cast<AVSampleFormat>(archive.format)) + " at " +
          std::to_string(archive.rate) + " Hz, the capture as " + std::to_string(capture.channels) +
          " of " + av_get_sample_fmt_name(static_cast<AVSampleFormat>(capture.format)) + " at " +
          std::to_string(capture.rate) + " Hz";
      return 0;
    }
    const int bps = capture.format != AV_SAMPLE_FMT_NONE
                        ? av_get_bytes_per_sample(static_cast<AVSampleFormat>(capture.format))
                        : 0;
    const std::size_t step = static_cast<std::size_t>(bps) * capture.channels;
    // Until the capture has given its first samples the size of a sample frame is unknown, and
    // dividing by it below would be a division by zero.
    if (step == 0) continue;
    // Only whole sample frames present on both sides are compared. With 16-bit stereo a frame is 4
    // bytes, so 10 and 12 bytes waiting give 2 frames; the 2 and 4 bytes left over wait for the
    // next pass.
    const std::size_t both = std::min(archive.Left(), capture.Left()) / step;
    for (std::size_t s = 0; s < both; ++s, ++position) {
      if (std::memcmp(archive.bytes.data() + archive.used + s * step,
                      capture.bytes.data() + capture.used + s * step, step) != 0) {
        if (differing++ == 0) firstDiffering = position;
      }
    }
    archive.used += both * step;
    capture.used += both * step;
    archive.Compact();
    capture.Compact();
  }
  const int bps = capture.format != AV_SAMPLE_FMT_NONE
                      ? av_get_bytes_per_sample(static_cast<AVSampleFormat>(capture.format))
                      : 1;
  // At least 1, so that a capture that decoded to nothing does not lead to a division by zero
  // below.
  const std::size_t step =
      std::max<std::size_t>(static_cast<std::size_t>(bps) * capture.channels, 1);
  const std::uint64_t archiveLeft = archive.Left() / step;
  const std::uint64_t captureLeft = capture.Left() / step;
  const double rate = capture.rate > 0 ? capture.rate : 1;
  char at[64] = {};
  if (differing > 0) {
    std::snprintf(at, sizeof at, " (at %.6f s)", static_cast<double>(firstDiffering) / rate);
    r->note = name + ": sample " + std::to_string(firstDiffering) + at + " is the first of " +
              std::to_string(differing) + " of " + std::to_string(position) +
              " samples that differ";
  }
  // The loop has used up all that both sides share, so at most one side has whole samples left. If
  // the capture has 1000 and the archive 990, the note says that 10 are lacking from sample 990.
  // It is joined to a note about differing samples if there is one.
  if (archiveLeft > 0 || captureLeft > 0) {
    r->note += std::string(r->note.empty() ? name + ": " : "; ") +
               (archiveLeft > 0 ? "the archive holds " + std::to_string(archiveLeft) +
                                      " samples more, from sample " + std::to_string(position)
                                : "the archive lacks the capture's " + std::to_string(captureLeft) +
                                      " samples from sample " + std::to_string(position));
  }
  if (r->note.empty()) {
    r->equal = true;
    r->note = name + ": " + std::to_string(position) + " samples equal";
  }
  return 0;
}

}  // namespace

int RunVerify(const VerifyOptions& o) {
  RouteFfmpegLog(false);
  std::uint32_t streamFlags = 0;
  const bool flagsGiven = !o.streamFlags.empty();
  if (flagsGiven && !media::ParseStreamFlags(o.streamFlags, &streamFlags)) {
    return UsageFail("--stream-flags \"" + o.streamFlags + "\" is not a hexadecimal number");
  }
  SetRegistry(o.common.registry);
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!media::ReadAvi(o.capture, &avi, &file, &error)) return Fail(o.capture, error);
  const std::uint32_t kind = avi.header.compression;
  if (!media::SameFourCC(kind, media::kFourCCDrk1) &&
      !media::SameFourCC(kind, media::kFourCCYuy2)) {
    return Fail(o.capture, "the video is " + media::FourCCText(kind) + ", not DRK1 or YUY2");
  }
  if (avi.frames.empty()) return Fail(o.capture, "the video stream has no frames");
  // Without the option, the flags come from the horizontal resolution field of the capture's
  // format record.
  if (!flagsGiven) streamFlags = static_cast<std::uint32_t>(avi.header.xPelsPerMeter);
  // Pictures are paired by number, so the rate does not affect their pairing. It sets the time at
  // which CompareSound ends the capture's sound, and an implausible one would put that time in the
  // wrong place.
  if (!media::PlausibleFrameRate(avi.rate, avi.scale)) {
    avi.rate = media::kDefaultFrameRate;
    avi.scale = 1;
  }
  setenv("DRKPLAY_SCREEN_BITS", "24", 1);  // as convert decodes

  VideoResult video;
  if (const int status = CompareVideo(o, avi, file.get(), streamFlags, &video)) return status;
  // An AVI archive carries the sound as the capture holds it; the others end it a frame after
  // the last picture.
  InputFormatPtr probe;
  if (!OpenArchive(o.archive, &probe, &error)) return Fail(o.archive, error);
  const bool cut = std::strstr(probe->iformat->name, "avi") == nullptr;
  std::size_t archiveTracks = 0;
  for (unsigned i = 0; i < probe->nb_streams; ++i) {
    archiveTracks += probe->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
  }
  probe.reset();
  std::vector<SoundResult> sounds;
  std::size_t tracks = 0;
  for (const AviStream& s : avi.streams) tracks += s.audio ? 1 : 0;
  // `extra` keeps `equal` false, so surplus sound in the archive rules out an equal verdict even
  // when all the capture's tracks match.
  if (archiveTracks > tracks) {
    SoundResult extra;
    extra.note = "the archive holds " + std::to_string(archiveTracks - tracks) +
                 " sound stream(s) more than the capture";
    sounds.push_back(extra);
  }
  for (std::size_t t = 0; t < tracks; ++t) {
    SoundResult sound;
    if (const int status = CompareSound(o, avi, t, cut, &sound)) return status;
    if (!sound.note.empty()) sounds.push_back(sound);
  }

  // Differing pictures are not enough to go by: an archive cut short matches in all it holds, so
  // the counts must agree too.
  bool equal =
      !video.lossy && video.differing == 0 && video.archivePictures == video.capturePictures;
  std::string pictures;
  if (video.lossy) {
    pictures = "lossy (" + video.coding + "), so not equal: PSNR " +
               Errors::Db(video.errors.lumaSum, video.errors.lumaCount, video.errors.peak) +
               " dB in the first plane, " +
               Errors::Db(video.errors.allSum, video.errors.allCount, video.errors.peak) +
               " dB in all, over " + CountText(video.compared, "picture");
  } else if (video.differing > 0) {
    pictures = "picture " + std::to_string(video.firstDiffering) + " is the first of " +
               std::to_string(video.differing) + " of " + std::to_string(video.compared) +
               " pictures that differ (" + video.coding + ")";
  } else {
    pictures = CountText(video.compared, "picture") + " equal (" + video.coding + ")";
  }
  // If the archive has 95 of the capture's 100 pictures, this says it lacks pictures 95 to 99,
  // numbered from zero.
  if (video.archivePictures < video.capturePictures) {
    pictures += "; the archive lacks the capture's pictures " +
                std::to_string(video.archivePictures) + " to " +
                std::to_string(video.capturePictures - 1);
  } else if (video.archivePictures > video.capturePictures) {
    pictures += "; the archive holds " +
                CountText(video.archivePictures - video.capturePictures, "picture") + " more";
  }
  for (const SoundResult& s : sounds) equal = equal && s.equal;
  // Lossy is tested before the plain difference, so a lossy archive is called "lossy" even when
  // its sound or picture count also disagrees; the notes tell the rest.
  const char* verdict = equal ? "equal" : video.lossy ? "lossy" : "DIFFERS";
  std::printf("%s: %s: %s\n", o.archive.c_str(), verdict, pictures.c_str());
  for (const SoundResult& s : sounds) std::printf("%s: %s\n", o.archive.c_str(), s.note.c_str());
  // Deinterlaced pictures, or part of the capture, are not the capture's pictures as decoded.
  const std::string& made = video.settings;
  if (!equal && (made.find("--deinterlace") != std::string::npos ||
                 made.find("--frames") != std::string::npos)) {
    std::printf("%s: note: made with %s, so it does not hold the capture's decoded pictures\n",
                o.archive.c_str(), made.c_str());
  }
  // Only an equal archive gives 0. A lossy one exits with the same status as one that differs, so
  // scripts have to read the verdict to tell them apart.
  return equal ? 0 : kExitFile;
}

}  // namespace drk::tool
