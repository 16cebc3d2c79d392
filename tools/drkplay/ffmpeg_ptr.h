// SPDX-License-Identifier: BSD-2-Clause
// drkplay's owners of FFmpeg's objects: each frees its object with FFmpeg's own call for it.
#pragma once

// <cstdint> first: FFmpeg's headers take UINT64_C from it in C++.
#include <cstdint>
#include <memory>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace drk::tool {

// An owner of an FFmpeg object that frees it with `Free`: FFmpeg's call that takes the object's
// address (and clears it), or for libswscale's context and the audio FIFO the object itself.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    if constexpr (std::is_invocable_v<decltype(Free), T**>) {
      Free(&p);
    } else {
      Free(p);
    }
  }
};
template <typename T, auto Free>
using FfmpegPtr = std::unique_ptr<T, FreeWith<Free>>;

using CodecContextPtr = FfmpegPtr<AVCodecContext, avcodec_free_context>;
using ParametersPtr = FfmpegPtr<AVCodecParameters, avcodec_parameters_free>;
using FramePtr = FfmpegPtr<AVFrame, av_frame_free>;
using PacketPtr = FfmpegPtr<AVPacket, av_packet_free>;
// A file opened for reading by avformat_open_input (an output's context is freed otherwise).
using InputFormatPtr = FfmpegPtr<AVFormatContext, avformat_close_input>;
using FilterGraphPtr = FfmpegPtr<AVFilterGraph, avfilter_graph_free>;
using BufferPoolPtr = FfmpegPtr<AVBufferPool, av_buffer_pool_uninit>;
using SwsPtr = FfmpegPtr<SwsContext, sws_freeContext>;
using SwrPtr = FfmpegPtr<SwrContext, swr_free>;
using FifoPtr = FfmpegPtr<AVAudioFifo, av_audio_fifo_free>;

}  // namespace drk::tool
