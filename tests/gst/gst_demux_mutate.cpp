// SPDX-License-Identifier: BSD-2-Clause
// A bounded mutation run of drk1avidemux and its type finder on hostile AVIs: from a seeded
// generator, each run changes a few bytes or 32-bit fields of a DRK1 AVI (mostly in its headers
// and indexes, where sizes and offsets live) or cuts it off, hands it to every type finder, then
// plays it through filesrc ! drk1avidemux with every pad it adds on a queue and a fakesink, with
// a flushing seek on every other run. Built with AddressSanitizer (linux-asan), a read out of
// bounds or a crash ends the run with the sanitizer's report; a run that neither ends nor fails
// within ten seconds is a failure too. The file of the run under way is WORK_DIR/mutant.avi. With
// RUNS 0 the file itself is played once, as it stands (a kept finding).
//   gst_demux_mutate FILE.avi RUNS SEED WORK_DIR
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Values that make sizes, counts and offsets go wrong.
constexpr std::uint32_t kFieldValues[] = {
    0,       1,          2,          3,          8,          0x7F,       0x80, 0xFFFF,
    0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFE, 40,   16};

std::vector<std::uint8_t> Mutate(const std::vector<std::uint8_t>& seed, std::mt19937_64& random) {
  std::vector<std::uint8_t> bytes = seed;
  const int changes = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < changes && !bytes.empty(); ++i) {
    // Half the changes in the first 8 KiB (the headers) or the last 8 KiB (idx1), the rest
    // anywhere (the standard indexes, the chunks' headers).
    const std::size_t size = bytes.size();
    std::size_t at = random() % size;
    const std::uint64_t where = random() % 4;
    if (where == 0) at = random() % std::min<std::size_t>(size, 8192);
    if (where == 1) at = size - 1 - random() % std::min<std::size_t>(size, 8192);
    switch (random() % 5) {
      case 0:
        bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:
        bytes[at] = static_cast<std::uint8_t>(random());
        break;
      case 2:
      case 3: {
        at &= ~std::size_t{3};
        const std::uint32_t v = kFieldValues[random() % std::size(kFieldValues)];
        for (int b = 0; b < 4 && at + static_cast<std::size_t>(b) < size; ++b) {
          bytes[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        break;
      }
      default:
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

// The mutant's bytes, for the type finders, which read them as a file of known length.
const std::vector<std::uint8_t>* typed = nullptr;

GstFlowReturn GetRange(GstObject*, GstObject*, guint64 offset, guint length, GstBuffer** buffer) {
  if (offset >= typed->size()) return GST_FLOW_EOS;
  const std::size_t size = std::min<std::size_t>(length, typed->size() - offset);
  *buffer = gst_buffer_new_memdup(typed->data() + offset, size);
  return GST_FLOW_OK;
}

// Each pad on a queue and a fakesink, as players put a demuxer's pads on queues.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  GstBin* pipeline = GST_BIN(data);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(pipeline, queue, sink, nullptr);
  gst_element_link(queue, sink);
  GstPad* queuePad = gst_element_get_static_pad(queue, "sink");
  gst_pad_link(pad, queuePad);
  gst_object_unref(queuePad);
  gst_element_sync_state_with_parent(sink);
  gst_element_sync_state_with_parent(queue);
}

// Plays the file to its end or its error; false when it does neither in time.
bool Play(const std::string& path, bool seek, int* errors) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* demux = gst_element_factory_make("drk1avidemux", nullptr);
  if (source == nullptr || demux == nullptr) {
    std::printf("FAILED: filesrc or drk1avidemux is not found\n");
    std::exit(1);
  }
  g_object_set(source, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, demux, nullptr);
  gst_element_link(source, demux);
  g_signal_connect(demux, "pad-added", G_CALLBACK(OnPadAdded), pipeline);
  GstBus* bus = gst_element_get_bus(pipeline);
  bool ended = false;
  if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    ended = true;
    ++*errors;
  } else {
    const GstStateChangeReturn paused =
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    if (seek && paused == GST_STATE_CHANGE_SUCCESS) {
      gint64 duration = 0;
      if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0) {
        gst_element_seek_simple(
            pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), duration / 2);
      }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message != nullptr) {
      ended = true;
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) ++*errors;
      gst_message_unref(message);
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 5) {
    std::printf("usage: gst_demux_mutate FILE.avi RUNS SEED WORK_DIR\n");
    return 2;
  }
  const std::vector<std::uint8_t> seed = ReadFile(argv[1]);
  const int runs = std::atoi(argv[2]);
  std::mt19937_64 random(std::strtoull(argv[3], nullptr, 10));
  const std::string path = std::string(argv[4]) + "/mutant.avi";
  if (seed.size() < 64) {
    std::printf("FAILED: %s is no AVI to mutate\n", argv[1]);
    return 1;
  }
  GstPad* finder = gst_pad_new("finder", GST_PAD_SINK);  // names the type finders' reads
  int errors = 0, hangs = 0, drk1 = 0;
  const bool replay = runs == 0;
  for (int run = 0; run < (replay ? 1 : runs); ++run) {
    const std::vector<std::uint8_t> bytes = replay ? seed : Mutate(seed, random);
    if (!WriteFile(path, bytes)) {
      std::printf("FAILED: cannot write %s\n", path.c_str());
      return 1;
    }
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    typed = &bytes;
    if (GstCaps* caps = gst_type_find_helper_get_range(GST_OBJECT(finder), nullptr, GetRange,
                                                       bytes.size(), "avi", &probability)) {
      if (gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-drk1-avi")) ++drk1;
      gst_caps_unref(caps);
    }
    if (!Play(path, run % 2 == 1, &errors)) {
      ++hangs;
      const std::string kept = std::string(argv[4]) + "/hang-" + std::to_string(run) + ".avi";
      WriteFile(kept, bytes);
      std::printf("FAILED: run %d neither ends nor fails (kept as %s)\n", run, kept.c_str());
    }
  }
  gst_object_unref(finder);
  std::printf("%s: %d runs: %d typed as DRK1 AVIs, %d ended with an error, %d hung\n", argv[1],
              replay ? 1 : runs, drk1, errors, hangs);
  return hangs == 0 ? 0 : 1;
}
