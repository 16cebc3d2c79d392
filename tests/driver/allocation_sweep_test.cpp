// SPDX-License-Identifier: BSD-2-Clause
// Every allocation of a whole session fails once: for each N, the Nth allocation of a session
// (open, ordinary begin, frames of every payload, a smaller frame that sets up stretching, a
// smaller output with its staging frame, extended begin and frames, an 8-bit extended destination
// with its palette and its realisation, end and close) fails. Every answer must then be ICERR_OK
// with the right picture, ICERR_OK with nothing written, or the documented error with nothing
// written; no block may stay allocated after the close; and once memory returns the same instance
// must decode its next frames correctly.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encode/encoder.h"
#include "platform/heap.h"
#include "tests/pipeline/pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;
using platform::testing::FailAllocationAfter;
using platform::testing::LiveAllocations;

constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr DWORD kStreamFlags = 0x800004;  // coded frames and the intermediate buffer
constexpr std::uint8_t kUnwritten = 0xA7;

Bytes Frame(int mode, bool split, int width, int height, std::uint32_t seed) {
  EncodeOptions options;
  options.mode = mode;
  options.splitFields = split;
  Bytes frame;
  std::string error;
  EXPECT_TRUE(EncodeFrame(MakePicture(width, height, seed).data(), width, height, options, &frame,
                          nullptr, &error))
      << error;
  return frame;
}

// An output header with the masks or colour table that may follow it.
struct Output {
  BITMAPINFOHEADER header;
  std::uint8_t after[256 * 4];
};

Output MakeOutput(DWORD compression, WORD bits, int width, int height) {
  Output o{};
  o.header.biSize = sizeof o.header;
  o.header.biWidth = width;
  o.header.biHeight = height;
  o.header.biPlanes = 1;
  o.header.biBitCount = bits;
  o.header.biCompression = compression;
  o.header.biSizeImage = static_cast<DWORD>((bits / 8 * width + 3) / 4 * 4 * std::abs(height));
  return o;
}

enum class Action { kBegin, kFrame, kEnd, kExBegin, kExFrame, kExEnd, kRealize };

struct Step {
  Action action;
  int output;  // index into the session's outputs (begins and frames)
  int frame;   // index into the session's frames (frames)
};

// What a session sends, in order. Frames follow the beginning of their sequence.
struct Session {
  BITMAPINFOHEADER stream;
  std::vector<Bytes> frames;
  std::vector<Output> outputs;
  std::vector<Step> steps;
};

Session MakeSession() {
  Session s;
  s.stream = BITMAPINFOHEADER{};
  s.stream.biSize = sizeof s.stream;
  s.stream.biWidth = kWidth;
  s.stream.biHeight = kHeight;
  s.stream.biPlanes = 1;
  s.stream.biBitCount = 16;
  s.stream.biCompression = kFourCCDrk1;
  s.stream.biXPelsPerMeter = static_cast<LONG>(kStreamFlags);
  s.frames = {
      Frame(5, false, kWidth, kHeight, 1), Frame(6, true, kWidth, kHeight, 2),
      Frame(7, false, kWidth, kHeight, 3), Frame(1, false, kWidth, kHeight, 4),
      Frame(1, true, kWidth, kHeight, 5),  Frame(2, false, kWidth, kHeight, 6),
      Frame(5, false, 12, 6, 7),  // smaller than the stream: stretched up to it
  };
  s.outputs = {
      MakeOutput(kBiRgb, 24, kWidth, kHeight),               // ordinary
      MakeOutput(kBiRgb, 16, kWidth / 2, kHeight / 2),       // smaller: the staging frame
      MakeOutput(kFourCCYuy2, 16, kWidth, kHeight),          // packed
      MakeOutput(kBiRgb, 32, kWidth + 8, -kHeight - 4),      // extended destination
      MakeOutput(kBiRgb, 8, kWidth + 4, kHeight + 2),        // extended 8-bit destination
      MakeOutput(kFourCCI420, 12, kWidth + 6, kHeight + 4),  // extended planar: staged planes
  };
  using A = Action;
  s.steps = {
      {A::kBegin, 0, 0},   {A::kFrame, 0, 0},   {A::kFrame, 0, 1},   {A::kFrame, 0, 2},
      {A::kFrame, 0, 3},   {A::kFrame, 0, 4},   {A::kFrame, 0, 5},   {A::kFrame, 0, 6},
      {A::kBegin, 1, 0},   {A::kFrame, 1, 0},   {A::kFrame, 1, 3},   {A::kBegin, 2, 0},
      {A::kFrame, 2, 2},   {A::kFrame, 2, 6},   {A::kExBegin, 3, 0}, {A::kExFrame, 3, 0},
      {A::kExFrame, 3, 4}, {A::kExFrame, 3, 6}, {A::kExBegin, 4, 0}, {A::kRealize, 4, 0},
      {A::kExFrame, 4, 1}, {A::kExFrame, 4, 3}, {A::kExBegin, 5, 0}, {A::kExFrame, 5, 0},
      {A::kExFrame, 5, 3}, {A::kExEnd, 0, 0},   {A::kEnd, 0, 0},
  };
  return s;
}

std::size_t BitmapBytes(const Output& o, bool extended) {
  const BITMAPINFOHEADER& h = o.header;
  const bool planar = h.biCompression == kFourCCI420;
  const int pixelBytes = planar ? 1 : h.biBitCount / 8;
  const std::size_t stride = extended
                                 ? static_cast<std::size_t>((pixelBytes * h.biWidth + 3) / 4 * 4)
                                 : static_cast<std::size_t>(pixelBytes * h.biWidth);
  const std::size_t rows = static_cast<std::size_t>(std::abs(h.biHeight));
  return stride * rows + (planar ? 2 * (stride / 2) * (rows / 2) : 0);
}

// One step; the bitmap receives a frame's output. Answers the codec's answer.
LRESULT RunStep(const ScopedCodec& codec, Session& s, const Step& step, Bytes* bitmap) {
  Output& out = s.outputs[static_cast<std::size_t>(step.output)];
  BITMAPINFOHEADER input = s.stream;
  const Bytes& frame = s.frames[static_cast<std::size_t>(step.frame)];
  input.biSizeImage = static_cast<DWORD>(frame.size());
  ICDECOMPRESSEX ex{};
  ex.lpbiSrc = &input;
  ex.lpSrc = const_cast<std::uint8_t*>(frame.data());
  ex.lpbiDst = &out.header;
  ex.xDst = 2;
  ex.yDst = 1;
  ex.dxDst = ex.dxSrc = kWidth;
  ex.dyDst = ex.dySrc = kHeight;
  const bool extended = step.action == Action::kExFrame;
  bitmap->assign(BitmapBytes(out, extended), kUnwritten);
  ex.lpDst = bitmap->data();
  switch (step.action) {
    case Action::kBegin:
      return codec.Send(kIcmDecompressBegin, Param(&input), Param(&out.header));
    case Action::kFrame: {
      ICDECOMPRESS record{};
      record.lpbiInput = &input;
      record.lpInput = ex.lpSrc;
      record.lpbiOutput = &out.header;
      record.lpOutput = bitmap->data();
      return codec.Send(kIcmDecompress, Param(&record), sizeof record);
    }
    case Action::kEnd:
      return codec.Send(kIcmDecompressEnd);
    case Action::kExBegin:
      return codec.Send(kIcmDecompressExBegin, Param(&ex), sizeof ex);
    case Action::kExFrame:
      return codec.Send(kIcmDecompressEx, Param(&ex), sizeof ex);
    case Action::kExEnd:
      return codec.Send(kIcmDecompressExEnd);
    case Action::kRealize:
      return codec.Send(kIcmDrawRealize, 0, 0);
  }
  return kIcErrInternal;
}

bool Untouched(const Bytes& bitmap) {
  for (std::uint8_t b : bitmap) {
    if (b != kUnwritten) return false;
  }
  return true;
}

bool IsFrame(Action a) {
  return a == Action::kFrame || a == Action::kExFrame;
}

class AllocationSweepTest : public RegistryTest {};

TEST_F(AllocationSweepTest, EveryAllocationOfASessionFailsOnceWithoutHarm) {
  Session session = MakeSession();
  const long baseline = LiveAllocations();

  // The session with all the memory it wants: the answers and pictures to compare with.
  std::vector<LRESULT> answers;
  std::vector<Bytes> pictures;
  {
    ScopedCodec codec(kFourCCDrk1);
    for (const Step& step : session.steps) {
      Bytes bitmap;
      answers.push_back(RunStep(codec, session, step, &bitmap));
      ASSERT_EQ(answers.back(), kIcErrOk) << "step " << answers.size() - 1;
      pictures.push_back(bitmap);
      if (IsFrame(step.action)) {
        ASSERT_FALSE(Untouched(bitmap)) << "step " << pictures.size() - 1;
      }
    }
  }
  ASSERT_EQ(LiveAllocations(), baseline);

  int failures = 0;
  for (int n = 0;; ++n) {
    ASSERT_LT(n, 1000) << "the sweep does not end";
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    FailAllocationAfter(n);
    bool failed = false;
    {
      ScopedCodec codec(kFourCCDrk1);
      if (codec.id() == 0) {
        // The open itself failed; nothing was made.
        failed = true;
        FailAllocationAfter(-1);
        EXPECT_EQ(LiveAllocations(), baseline);
        ++failures;
        continue;
      }
      // A sequence whose beginning failed is not fed frames, as a host would not feed them.
      bool ordinaryBegun = false;
      bool extendedBegun = false;
      for (std::size_t i = 0; i < session.steps.size(); ++i) {
        const Step& step = session.steps[i];
        if (step.action == Action::kFrame && !ordinaryBegun) continue;
        if (step.action == Action::kExFrame && !extendedBegun) continue;
        Bytes bitmap;
        const LRESULT answer = RunStep(codec, session, step, &bitmap);
        SCOPED_TRACE(testing::Message() << "step " << i);
        if (step.action == Action::kBegin) ordinaryBegun = answer == kIcErrOk;
        if (step.action == Action::kExBegin) extendedBegun = answer == kIcErrOk;
        if (answer == kIcErrOk) {
          if (IsFrame(step.action) && !Untouched(bitmap)) {
            EXPECT_EQ(bitmap, pictures[i]);
          }
          if (IsFrame(step.action) && Untouched(bitmap)) failed = true;
        } else {
          EXPECT_EQ(answer, kIcErrMemory);
          EXPECT_TRUE(Untouched(bitmap));
          failed = true;
        }
      }
      // Has the failing allocation come? If not, one of a few more allocations now fails.
      std::vector<void*> probes;
      bool reached = true;
      for (int k = 0; k <= n + 1; ++k) {
        void* block = platform::AllocateBlock(1);
        if (block == nullptr) {
          reached = false;
          break;
        }
        probes.push_back(block);
      }
      for (void* block : probes) platform::FreeBlock(block);
      FailAllocationAfter(-1);
      if (!reached) {
        EXPECT_FALSE(failed);
        break;  // the whole session ran with fewer allocations than n
      }
      failures += failed ? 1 : 0;

      // Memory is back: the same instance decodes both sequences' next frames correctly.
      for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{14}, std::size_t{15}}) {
        Bytes bitmap;
        EXPECT_EQ(RunStep(codec, session, session.steps[i], &bitmap), kIcErrOk) << "step " << i;
        if (IsFrame(session.steps[i].action)) {
          EXPECT_EQ(bitmap, pictures[i]) << "step " << i;
        }
      }
    }
    EXPECT_EQ(LiveAllocations(), baseline);
  }
  // Some allocations must have been met with a refusal; a sweep that never failed anything checks
  // nothing.
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace drk::test
