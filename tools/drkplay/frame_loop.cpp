// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/frame_loop.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/drkplay/common.h"

namespace drk::tool {

using media::AviFile;
using media::ReadAviFrame;
namespace {

// One frame on its way through the loop.
struct FrameJob {
  std::uint64_t index = 0;
  std::vector<std::uint8_t> data;
  bool read = false;
  int result = DRKPLAY1_OK;
  std::string codecError;  // why the codec did not decode it
  bool drawn = false;
  bool prepared = false;
  std::vector<std::uint8_t> packet;
  std::string error;
  bool done = false;
};

// What every worker reads and none changes.
struct Shared {
  Shared(const FrameLoopSettings& loop, FrameSink& out) : settings(loop), sink(out) {}
  const FrameLoopSettings& settings;
  FrameSink& sink;
};

// Decodes (unless `decoded`: the decoder holds the frame already) and prepares one frame.
void RunJob(const Shared& s, DecoderInstance& d, FrameJob& job, bool decoded) {
  if (!decoded) {
    job.result = d.Decode(job.data);
    if (job.result != DRKPLAY1_OK) job.codecError = d.Message();
  }
  if (job.result != DRKPLAY1_OK) return;
  // The codec says whether it drew the frame (a frame it leaves untouched repeats the last
  // picture) and which way up it delivered the rows.
  job.drawn = d.info.drawn != 0;
  if (!job.drawn) return;
  const bool topRowFirst = d.info.top_row_first == 1;
  if (d.scaler) {
    d.scaler->Scale(d.frame.data(), topRowFirst, d.scaledFrame.data());
    job.prepared = s.sink.Prepare(d.scaledFrame.data(), true, &job.packet, &job.error);
  } else {
    job.prepared = s.sink.Prepare(d.frame.data(), topRowFirst, &job.packet, &job.error);
  }
}

// The workers: each takes the next frame from the queue and decodes it with its own decoder, or
// first a task the sink posted.
class Workers {
 public:
  Workers(const Shared& shared, std::vector<std::unique_ptr<DecoderInstance>>& decoders)
      : shared_(shared) {
    for (auto& d : decoders) threads_.emplace_back([this, &d] { Run(*d); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Submit(FrameJob* job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  void Wait(FrameJob* job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [job] { return job->done; });
  }

 private:
  void Run(DecoderInstance& d) {
    if (d.openOnThread && !d.openOnThread()) return;
    Serve(d);
    d.Close();  // ends the sequence and closes the decoder on its own thread
  }
  void Serve(DecoderInstance& d) {
    for (;;) {
      FrameJob* job = nullptr;
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !tasks_.empty(); });
        if (stop_) return;
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        } else {
          job = queue_.front();
          queue_.pop_front();
        }
      }
      if (task) {
        task();
        continue;
      }
      RunJob(shared_, d, *job, false);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  const Shared& shared_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<FrameJob*> queue_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Writes a finished frame; false when the loop must stop. A frame the codec did not draw repeats
// the last picture (a blank one before any).
bool WriteFrame(FrameJob& job, FrameSink& sink, std::vector<std::uint8_t>* last,
                std::size_t blankBytes, LoopResult* r) {
  const std::string number = "frame " + std::to_string(job.index);
  if (!job.read) {
    r->frameProblem = number + " cannot be read";
    return false;
  }
  if (job.result != DRKPLAY1_OK) {
    r->frameProblem = number + ": " + job.codecError;
    return false;
  }
  if (job.drawn && !job.prepared) {
    r->sinkError = job.error;
    return false;
  }
  if (job.drawn) {
    last->swap(job.packet);
  } else if (last->empty()) {
    const std::vector<std::uint8_t> blank(blankBytes, 0);
    if (!sink.Prepare(blank.data(), true, last, &r->sinkError)) return false;
  }
  if (!sink.Write(job.index, *last, &r->sinkError)) return false;
  ++r->written;
  return true;
}

}  // namespace

LoopResult DecodeFrames(const FrameLoopSettings& settings,
                        std::vector<std::unique_ptr<DecoderInstance>>& decoders, FirstFrame& first,
                        FrameSink& sink) {
  const AviFile& avi = *settings.avi;
  Shared shared(settings, sink);
  const std::size_t window = decoders.size() + 2;
  std::vector<FrameJob> jobs(window);
  const std::size_t blankBytes = settings.blankBytes;
  LoopResult r;
  Progress progress(settings.quiet, settings.last - settings.first + 1);

  // The first frame is in decoders[0] already.
  FrameJob& head = jobs[settings.first % window];
  head.index = settings.first;
  head.read = first.read;
  head.data.swap(first.data);
  head.result = first.result;
  head.codecError = first.message;
  if (head.read) RunJob(shared, *decoders[0], head, true);
  std::vector<std::uint8_t> last;
  if (!WriteFrame(head, sink, &last, blankBytes, &r)) return r;
  progress.Update(1);

  std::unique_ptr<Workers> workers;
  if (decoders.size() > 1) {
    workers = std::make_unique<Workers>(shared, decoders);
    sink.RunTasksWith(
        [w = workers.get()](std::function<void()> task) { w->Post(std::move(task)); });
  }
  std::uint64_t next = settings.first + 1;  // the next frame to read
  for (std::uint64_t i = settings.first + 1; i <= settings.last; ++i) {
    for (; next <= settings.last && next - i < window; ++next) {
      FrameJob& job = jobs[next % window];
      job.index = next;
      job.drawn = job.prepared = job.done = false;
      job.error.clear();
      job.read = ReadAviFrame(settings.file, avi.frames[next], &job.data);
      if (!job.read || !workers) {
        job.done = true;
        if (job.read) RunJob(shared, *decoders[0], job, false);
      } else {
        workers->Submit(&job);
      }
    }
    FrameJob& job = jobs[i % window];
    if (workers) workers->Wait(&job);
    if (!WriteFrame(job, sink, &last, blankBytes, &r)) break;
    progress.Update(i - settings.first + 1);
  }
  if (workers) sink.RunTasksWith(nullptr);
  workers.reset();
  progress.Done();
  return r;
}

}  // namespace drk::tool
