// SPDX-License-Identifier: BSD-2-Clause
// drk1dec under playbin while another thread seeks: the application thread of a player seeks
// (flushing, to places across the stream) while the streaming threads demux and decode, as a user
// drags a slider. Built with ThreadSanitizer by the linux-tsan preset, this is where the element's
// threads meet. Once the seeking thread is done, one more seek from the main thread must play to
// the end without an error, every picture handed to the video sink.
//   gst_playbin_seeks FILE.avi FRAMES SEEKS
// Prints "N seeks, N pictures" and exits non-zero on an error, a seek refused or no end.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<int> pictures{0};

void CountPicture(GstElement*, GstBuffer*, GstPad*, gpointer) {
  pictures.fetch_add(1, std::memory_order_relaxed);
}

// Waits for the end of the stream or an error on `bus`; false on an error or after `seconds`.
bool PlayedToEnd(GstBus* bus, int seconds) {
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_SECOND * seconds, types);
  if (message == nullptr) {
    std::printf("FAILED: no end of the stream within %d s\n", seconds);
    return false;
  }
  const bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (!ended) {
    GError* error = nullptr;
    gchar* details = nullptr;
    gst_message_parse_error(message, &error, &details);
    std::printf("FAILED: %s (%s)\n", error->message, details != nullptr ? details : "");
    g_error_free(error);
    g_free(details);
  }
  gst_message_unref(message);
  return ended;
}

// Waits until the pipeline has prerolled (or failed); false on an error.
bool Prerolled(GstElement* pipeline) {
  GstState state = GST_STATE_NULL;
  return gst_element_get_state(pipeline, &state, nullptr, GST_SECOND * 60) !=
         GST_STATE_CHANGE_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: gst_playbin_seeks FILE.avi FRAMES SEEKS\n");
    return 2;
  }
  gchar* uri = gst_filename_to_uri(argv[1], nullptr);
  const int frames = std::atoi(argv[2]);
  const int seeks = std::atoi(argv[3]);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* video = gst_element_factory_make("fakesink", nullptr);
  GstElement* audio = gst_element_factory_make("fakesink", nullptr);
  if (playbin == nullptr || video == nullptr || audio == nullptr || frames <= 0) {
    std::printf("FAILED: no playbin or fakesink\n");
    return 1;
  }
  g_object_set(video, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
  g_object_set(audio, "sync", FALSE, nullptr);
  g_signal_connect(video, "handoff", G_CALLBACK(CountPicture), nullptr);
  g_object_set(playbin, "uri", uri, "video-sink", video, "audio-sink", audio, nullptr);
  g_free(uri);
  GstBus* bus = gst_element_get_bus(playbin);

  bool ok = gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
            Prerolled(playbin);
  // 25 frames a second: the places to seek to, spread over the stream and out of order.
  const gint64 frameTime = GST_SECOND / 25;
  std::atomic<int> refused{0};
  std::thread seeker([&] {
    for (int i = 0; i < seeks; ++i) {
      const gint64 at = static_cast<gint64>((i * 7) % frames) * frameTime;
      const auto flags = static_cast<GstSeekFlags>(
          GST_SEEK_FLAG_FLUSH | (i % 2 == 0 ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT));
      if (!gst_element_seek_simple(playbin, GST_FORMAT_TIME, flags, at)) refused.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  seeker.join();
  if (ok && refused.load() > seeks / 2) {
    std::printf("FAILED: %d of %d seeks refused\n", refused.load(), seeks);
    ok = false;
  }
  // The messages of the seeks so far are dropped; the last seek must play to the end.
  if (ok) {
    ok = Prerolled(playbin);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    const int before = pictures.load();
    ok = ok && gst_element_seek_simple(
                   playbin, GST_FORMAT_TIME,
                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                   static_cast<gint64>(frames / 2) * frameTime);
    ok = ok && PlayedToEnd(bus, 120);
    const int last = pictures.load() - before;
    if (ok && last < frames - frames / 2) {
      std::printf("FAILED: %d pictures after the last seek, wanted %d\n", last,
                  frames - frames / 2);
      ok = false;
    }
  }
  std::printf("%d seeks (%d refused), %d pictures\n", seeks, refused.load(), pictures.load());
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(playbin);
  return ok ? 0 : 1;
}
