// SPDX-License-Identifier: BSD-2-Clause
// The thread soak: 16 threads use the codec at once for a bounded time (3 seconds, or
// DRK_SOAK_SECONDS). Most decode frames through instances of their own into every kind of output,
// ordinary and extended, and compare each picture with the one a single thread made of the same
// frame beforehand; the others open and close instances, send ICM_DRAW_REALIZE, validate and
// message identifiers that were closed, ask for state and information, and rewrite the settings
// that every open reads. Built on its own (drkplay1_soak) so that the linux-tsan preset runs it
// under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "encode/encoder.h"
#include "tests/pipeline/pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 16;
constexpr int kDecoders = 12;  // the other threads churn instances, palettes and settings
constexpr std::uint8_t kUnwritten = 0x5C;

struct Output {
  BITMAPINFOHEADER header;
  std::uint32_t masks[3];
};

Output MakeOutput(DWORD compression, WORD bits, int width, int height) {
  Output o{};
  o.header.biSize = sizeof o.header;
  o.header.biWidth = width;
  o.header.biHeight = height;
  o.header.biPlanes = 1;
  o.header.biBitCount = bits;
  o.header.biCompression = compression;
  const int pixelBytes = compression == kBiRgb || compression == kBiBitfields       ? bits / 8
                         : compression == kFourCCYuy2 || compression == kFourCCUyvy ? 2
                                                                                    : 1;
  const int rows = std::abs(height);
  const int stride = (pixelBytes * width + 3) / 4 * 4;
  int bytes = stride * rows;
  if (compression == kFourCCYv12 || compression == kFourCCI420)
    bytes += 2 * (rows / 2) * (stride / 2);
  o.header.biSizeImage = static_cast<DWORD>(bytes);
  if (compression == kBiBitfields) {
    o.masks[0] = 0xF800, o.masks[1] = 0x07E0, o.masks[2] = 0x001F;
  }
  return o;
}

// One frame into one output, ordinary or extended (at (2, 1) of the output).
struct Job {
  BITMAPINFOHEADER stream;
  Bytes frame;
  Output output;
  bool extended;
  Bytes expected;
};

std::vector<Job> MakeJobs() {
  struct Source {
    int mode;
    int width, height;
    DWORD flags;  // stream flags
  };
  const Source sources[] = {{5, 32, 16, 0x800004},
                            {7, 24, 8, 0x800044},
                            {2, 16, 8, 0x4},
                            {1, 16, 8, 0x4},
                            {6, 20, 10, 0x800024}};
  std::vector<Job> jobs;
  std::uint32_t seed = 1;
  for (const Source& s : sources) {
    EncodeOptions options;
    options.mode = s.mode;
    Bytes frame;
    std::string error;
    EXPECT_TRUE(EncodeFrame(MakePicture(s.width, s.height, seed++).data(), s.width, s.height,
                            options, &frame, nullptr, &error))
        << error;
    BITMAPINFOHEADER stream{};
    stream.biSize = sizeof stream;
    stream.biWidth = s.width;
    stream.biHeight = s.height;
    stream.biPlanes = 1;
    stream.biBitCount = 16;
    stream.biCompression = kFourCCDrk1;
    stream.biXPelsPerMeter = static_cast<LONG>(s.flags);
    stream.biSizeImage = static_cast<DWORD>(frame.size());
    const Output ordinary[] = {
        MakeOutput(kBiRgb, 24, s.width, s.height),
        MakeOutput(kBiRgb, 32, s.width, -s.height),
        MakeOutput(kBiBitfields, 16, s.width, s.height),
        MakeOutput(kBiRgb, 8, s.width, s.height),
        MakeOutput(kFourCCYuy2, 16, s.width, s.height),
        MakeOutput(kFourCCUyvy, 16, s.width, s.height),
        MakeOutput(kFourCCYv12, 12, s.width, s.height),
        MakeOutput(kFourCCI420, 12, s.width, s.height),
        MakeOutput(kBiRgb, 24, s.width / 2, s.height / 2),  // shrunk through the staging frame
    };
    for (const Output& o : ordinary) jobs.push_back({stream, frame, o, false, {}});
    jobs.push_back({stream, frame, MakeOutput(kBiRgb, 32, s.width + 4, s.height + 2), true, {}});
    jobs.push_back({stream, frame, MakeOutput(kBiRgb, 8, s.width + 4, -s.height - 2), true, {}});
    jobs.push_back(
        {stream, frame, MakeOutput(kFourCCI420, 12, s.width + 6, s.height + 4), true, {}});
  }
  return jobs;
}

// Runs the job on the open instance `id`; the picture is written into `bitmap`.
LRESULT RunJob(DWORD_PTR id, Job& job, Bytes* bitmap) {
  bitmap->assign(job.output.header.biSizeImage, kUnwritten);
  if (!job.extended) {
    LRESULT answer = Send(id, kIcmDecompressBegin, Param(&job.stream), Param(&job.output.header));
    if (answer != kIcErrOk) return answer;
    ICDECOMPRESS record{};
    record.lpbiInput = &job.stream;
    record.lpInput = job.frame.data();
    record.lpbiOutput = &job.output.header;
    record.lpOutput = bitmap->data();
    answer = Send(id, kIcmDecompress, Param(&record), sizeof record);
    Send(id, kIcmDecompressEnd);
    return answer;
  }
  ICDECOMPRESSEX ex{};
  ex.lpbiSrc = &job.stream;
  ex.lpSrc = job.frame.data();
  ex.lpbiDst = &job.output.header;
  ex.lpDst = bitmap->data();
  ex.xDst = 2;
  ex.yDst = 1;
  ex.dxDst = ex.dxSrc = job.stream.biWidth;
  ex.dyDst = ex.dySrc = job.stream.biHeight;
  LRESULT answer = Send(id, kIcmDecompressExBegin, Param(&ex), sizeof ex);
  if (answer != kIcErrOk) return answer;
  Send(id, kIcmDrawRealize, 0, 0);
  answer = Send(id, kIcmDecompressEx, Param(&ex), sizeof ex);
  Send(id, kIcmDecompressExEnd);
  return answer;
}

double SoakSeconds() {
  const char* text = std::getenv("DRK_SOAK_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 3.0;
}

class ThreadSoakTest : public RegistryTest {};

TEST_F(ThreadSoakTest, SixteenThreadsMakeTheSinglethreadedPictures) {
  std::vector<Job> jobs = MakeJobs();
  {
    ScopedCodec codec(kFourCCDrk1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      ASSERT_EQ(RunJob(codec.id(), jobs[i], &jobs[i].expected), kIcErrOk) << "job " << i;
    }
  }

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(SoakSeconds()));
  std::atomic<int> wrongPictures{0};
  std::atomic<int> wrongAnswers{0};
  std::atomic<long> decoded{0};
  std::atomic<long> churned{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Bytes bitmap;
      std::vector<DWORD_PTR> closed;
      std::uint32_t round = 0;
      while (Clock::now() < deadline) {
        ++round;
        if (t < kDecoders) {
          // A decoder: its own instance for a few jobs, then a fresh one.
          const DWORD_PTR id = OpenCodec(kFourCCDrk1);
          if (id == 0) {
            ++wrongAnswers;
            continue;
          }
          for (int k = 0; k < 4; ++k) {
            Job& job = jobs[(static_cast<std::size_t>(t) * 7 + round * 5 + k) % jobs.size()];
            if (RunJob(id, job, &bitmap) != kIcErrOk) ++wrongAnswers;
            if (bitmap != job.expected) ++wrongPictures;
            ++decoded;
          }
          Send(id, kDrvClose);
          continue;
        }
        switch (t - kDecoders) {
          case 0: {  // opens and closes, and messages identifiers after their close
            const DWORD_PTR id = OpenCodec(round % 2 ? kFourCCYuy2 : kFourCCDrk1);
            if (Send(id, kValidateInstance) != kIcErrOk) ++wrongAnswers;
            Send(id, kDrvClose);
            closed.push_back(id);
            if (closed.size() > 64) closed.erase(closed.begin());
            for (DWORD_PTR stale : closed) {
              const LRESULT valid = Send(stale, kValidateInstance);
              if (valid != kIcErrOk && valid != kIcErrBadHandle) ++wrongAnswers;
              DWORD quality = 0;
              Send(stale, kIcmGetQuality, Param(&quality));
              Send(stale, kIcmDrawRealize, 0, 0);
            }
            break;
          }
          case 1: {  // palette realisation on an 8-bit extended sequence of its own
            ScopedCodec codec(kFourCCDrk1);
            Job& job = jobs[10];  // the first 8-bit extended job
            if (RunJob(codec.id(), job, &bitmap) != kIcErrOk) ++wrongAnswers;
            if (bitmap != job.expected) ++wrongPictures;
            for (int k = 0; k < 8; ++k) codec.Send(kIcmDrawRealize, 0, 0);
            break;
          }
          case 2: {  // state and information
            ScopedCodec codec(kFourCCDrk1);
            CodecState state{};
            if (codec.Send(kIcmGetState, Param(&state), sizeof state) != sizeof state) {
              ++wrongAnswers;
            }
            ICINFO info{};
            if (codec.Send(kIcmGetInfo, Param(&info), sizeof info) != sizeof info) ++wrongAnswers;
            break;
          }
          default: {  // rewrites the settings that every open reads, keeping their values
            using platform::Hive;
            platform::testing::SetRegistryDword(Hive::kCurrentUser, kCaptureKey, u"Split3D", 0);
            platform::testing::SetRegistryDword(Hive::kLocalMachine, kPlayerKey, u"MicrosoftYUY2",
                                                0);
            ScopedCodec codec(kFourCCYuy2);
            break;
          }
        }
        ++churned;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrongPictures.load(), 0);
  EXPECT_EQ(wrongAnswers.load(), 0);
  // Every decoder thread got through its jobs more than once.
  EXPECT_GT(decoded.load(), kDecoders * 8L);
  EXPECT_GT(churned.load(), 0);
  EXPECT_EQ(OpenInstanceCount(), 0);
}

}  // namespace
}  // namespace drk::test
