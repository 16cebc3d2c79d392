// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/ffmpeg_log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace drk::tool {
namespace {

std::atomic<bool> g_show{false};
std::mutex g_mutex;  // FFmpeg logs from its encoders' threads too
std::string g_lastError;
// FFmpeg sends a line in pieces; the pieces of the current line, until its newline.
std::string g_pending;
int g_printPrefix = 1;

void Route(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_INFO) return;  // verbose and debug lines are for FFmpeg's developers
  const bool show = g_show.load(std::memory_order_relaxed);
  if (!show && level > AV_LOG_ERROR) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  char line[1024];
  av_log_format_line2(context, level, format, args, line, sizeof line, &g_printPrefix);
  g_pending += line;
  if (g_pending.empty() || g_pending.back() != '\n') return;
  g_pending.pop_back();
  if (level <= AV_LOG_ERROR) {
    // "[matroska @ 0x5563...] Invalid sample rate" keeps the part after the context.
    const std::size_t close = g_pending.rfind("] ");
    g_lastError =
        close != std::string::npos && g_pending[0] == '[' ? g_pending.substr(close + 2) : g_pending;
  }
  if (show) std::fprintf(stderr, "drkplay: FFmpeg: %s\n", g_pending.c_str());
  g_pending.clear();
}

}  // namespace

void RouteFfmpegLog(bool show) {
  g_show.store(show, std::memory_order_relaxed);
  static std::once_flag installed;
  std::call_once(installed, [] {
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(Route);
  });
}

std::string TakeFfmpegError() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string error;
  error.swap(g_lastError);
  return error;
}

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace drk::tool
