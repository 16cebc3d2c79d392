// SPDX-License-Identifier: BSD-2-Clause
// drk1dec in a pipeline a player builds (filesrc ! DEMUXER ! drk1dec ! appsink): after each
// flushing seek, accurate to a frame's start or key-unit to a time inside a frame (every frame is
// a key frame, so the frame holding it, or with SNAP_AFTER the next), the first picture is that
// frame, every later one the next frame, each with the time stamp of its place in the stream, up
// to the end or the seek's stop. Seeks go forward and back, so each starts from a flush in the
// middle of the stream.
//   gst_seek_test FILE.avi EXPECTED_YUY2.raw FRAMES [DEMUXER [no-uri]]
// DEMUXER is avidemux unless given. With no-uri the source answers no URI query, as the source
// pad of Wine's DirectShow splitters does, which gives GStreamer the bytes of a DirectShow source
// filter: the demuxer must read the file through upstream alone.
// EXPECTED_YUY2.raw holds every frame as drkplay convert decodes it (YUY2, top row first).
// Prints one line per failed check and "N passed, N failed"; exits non-zero on any failure.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pulls pictures from `first` up to `end` (the end of the seek's segment).
void CheckFrom(GstElement* sink, int first, int end, int frames, std::size_t frameBytes,
               const std::vector<unsigned char>& expected, GstClockTime frameTime) {
  int index = first;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND * 10)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const std::string what =
        "after a seek to frame " + std::to_string(first) + ", picture " + std::to_string(index);
    Check(index < end, what + " lies inside the segment");
    Check(GST_BUFFER_PTS(buffer) == static_cast<GstClockTime>(index) * frameTime,
          what + ": time stamp " + std::to_string(GST_BUFFER_PTS(buffer)));
    GstMapInfo map;
    if (index < frames && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const std::size_t at = static_cast<std::size_t>(index) * frameBytes;
      Check(map.size == frameBytes && at + frameBytes <= expected.size() &&
                std::equal(map.data, map.data + map.size, expected.begin() + static_cast<long>(at)),
            what + " equals drkplay's frame " + std::to_string(index));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    ++index;
  }
  Check(index == end, "after a seek to frame " + std::to_string(first) +
                          ", the pictures run to frame " + std::to_string(end - 1) +
                          " (got up to " + std::to_string(index) + ")");
}

// Fails every URI query that reaches the source.
GstPadProbeReturn DropUriQuery(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = gst_pad_probe_info_get_query(info);
  return GST_QUERY_TYPE(query) == GST_QUERY_URI ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  const bool noUri = argc == 6 && std::string(argv[5]) == "no-uri";
  if (argc < 4 || argc > 6 || (argc == 6 && !noUri)) {
    std::printf("usage: gst_seek_test FILE.avi EXPECTED_YUY2.raw FRAMES [DEMUXER [no-uri]]\n");
    return 2;
  }
  const std::vector<unsigned char> expected = ReadFile(argv[2]);
  const int frames = std::atoi(argv[3]);
  Check(frames > 2 && !expected.empty() && expected.size() % static_cast<std::size_t>(frames) == 0,
        "the expected frames can be read");
  if (failed != 0) return 1;
  const std::size_t frameBytes = expected.size() / static_cast<std::size_t>(frames);

  gchar* location = g_strescape(argv[1], nullptr);
  const std::string demuxer = argc >= 5 ? argv[4] : "avidemux";
  const std::string description = std::string("filesrc name=source location=\"") + location +
                                  "\" ! " + demuxer +
                                  " ! drk1dec ! video/x-raw,format=YUY2 ! "
                                  "appsink name=sink sync=false";
  g_free(location);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  Check(pipeline != nullptr && error == nullptr, "the pipeline can be built");
  if (pipeline == nullptr) return 1;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  if (noUri) {
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstPad* pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, DropUriQuery, nullptr, nullptr);
    gst_object_unref(pad);
    gst_object_unref(source);
  }
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  Check(gst_element_get_state(pipeline, nullptr, nullptr, GST_SECOND * 10) !=
            GST_STATE_CHANGE_FAILURE,
        "the pipeline prerolls");

  gint64 duration = 0;
  Check(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0,
        "the duration is known");
  const GstClockTime frameTime =
      static_cast<GstClockTime>(duration) / static_cast<GstClockTime>(frames);

  // Accurate: the middle, the last frame, then back to the second, and to the second with a
  // stop two frames before the end. Key-unit: a third of the way into frames near the end and
  // near the start, which snaps to the frame's start, or with SNAP_AFTER to the next frame's.
  struct Seek {
    int target;
    GstSeekFlags flags;
    GstClockTime into;  // past the frame's start
    int first;          // the first picture expected
    int end;            // the frame the segment stops before
  };
  const GstSeekFlags keyUnit = GST_SEEK_FLAG_KEY_UNIT;
  const Seek seeks[] = {
      {frames / 2, GST_SEEK_FLAG_ACCURATE, 0, frames / 2, frames},
      {frames - 1, GST_SEEK_FLAG_ACCURATE, 0, frames - 1, frames},
      {1, GST_SEEK_FLAG_ACCURATE, 0, 1, frames},
      {1, GST_SEEK_FLAG_ACCURATE, 0, 1, frames - 2},
      {frames - 2, keyUnit, frameTime / 3, frames - 2, frames},
      {2, static_cast<GstSeekFlags>(keyUnit | GST_SEEK_FLAG_SNAP_BEFORE), frameTime / 3, 2, frames},
      {2, static_cast<GstSeekFlags>(keyUnit | GST_SEEK_FLAG_SNAP_AFTER), frameTime / 3, 3, frames},
  };
  for (const Seek& seek : seeks) {
    const int target = seek.target;
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_SECOND * 10);
    const gint64 stop = seek.end < frames
                            ? static_cast<gint64>(frameTime * static_cast<GstClockTime>(seek.end))
                            : -1;
    const bool sought = gst_element_seek(
        pipeline, 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | seek.flags),
        GST_SEEK_TYPE_SET,
        static_cast<gint64>(frameTime * static_cast<GstClockTime>(target) + seek.into),
        GST_SEEK_TYPE_SET, stop);  // -1: none (a stop left unset would stay from before)
    Check(sought, "seek to frame " + std::to_string(target) +
                      (seek.into != 0 ? " (key unit, inside it)" : "") +
                      (stop >= 0 ? " with a stop before frame " + std::to_string(seek.end) : ""));
    gst_element_get_state(pipeline, nullptr, nullptr, GST_SECOND * 10);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    CheckFrom(sink, seek.first, seek.end, frames, frameBytes, expected, frameTime);
  }

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
