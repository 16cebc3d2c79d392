// SPDX-License-Identifier: BSD-2-Clause
// The life of an instance: which modes open, the instance list, the first-open work, the reset of
// ICM_COMPRESS_END, and opens that run out of memory.
#include <cstring>

#include "driver_test_support.h"
#include "pipeline/settings.h"

namespace drk::test {
namespace {

using namespace msg;

// Drives the codec through driver messages sent to an instance identifier, then checks the record
// behind it. An identifier is the address of its CodecInstance, so tests can cast it and follow
// the next links. The instance list, the processor test counter and the allocation counters are
// shared by the whole process. Tests therefore close what they open and compare counters with a
// value taken at their start.
class InstanceTest : public RegistryTest {};

TEST_F(InstanceTest, OpenModesAreComparedForEquality) {
  struct Case {
    DWORD mode;
    bool opens;
  };
  // Mode 9 separates comparison by value from a bit test: it opens although its draw and compress
  // bits are each refused alone.
  const Case cases[] = {{kIcModeDecompress, true},
                        {kIcModeFastDecompress, true},
                        {kIcModeQuery, true},
                        {0, true},
                        {9, true},  // draw and compress bits together
                        {kIcModeCompress, false},
                        {kIcModeFastCompress, false},
                        {kIcModeDraw, false}};
  for (const Case& c : cases) {
    DWORD_PTR id = OpenCodec(kFourCCDrk1, c.mode);
    EXPECT_EQ(id != 0, c.opens) << "mode " << c.mode;
    if (id) Send(id, kDrvClose);
  }
}

TEST_F(InstanceTest, FreshInstanceRecord) {
  ScopedCodec drk1(kFourCCDrk1);
  ScopedCodec yuy2(drkabi::MakeFourCC('y', 'u', 'y', '2'));
  CodecInstance* a = drk1.instance();
  CodecInstance* b = yuy2.instance();
  EXPECT_EQ(a->tag, kFourCCVidc);
  EXPECT_EQ(drk1.State().fourCC, kFourCCDrk1);
  EXPECT_EQ(a->isYuy2, 0u);
  // A lower-case handler gets the built-in YUY2 record and counts as YUY2.
  EXPECT_EQ(yuy2.State().fourCC, kFourCCYuy2);
  EXPECT_EQ(b->isYuy2, 1u);
  EXPECT_EQ(b->quality, 0u);
  EXPECT_EQ(b->next, a);  // newest first
}

TEST_F(InstanceTest, ClosingTheMiddleInstanceKeepsTheOthersInOrder) {
  DWORD_PTR a = OpenCodec(kFourCCDrk1);
  DWORD_PTR b = OpenCodec(kFourCCYuy2);
  DWORD_PTR c = OpenCodec(kFourCCDrk1);
  Send(b, kDrvClose);
  ASSERT_EQ(OpenInstanceCount(), 2);
  // The list ran c, b, a. Unlinking b must point c at a, or a could no longer be reached from the
  // head.
  EXPECT_EQ(reinterpret_cast<CodecInstance*>(c)->next, reinterpret_cast<CodecInstance*>(a));
  EXPECT_EQ(Send(c, kValidateInstance), kIcErrOk);
  EXPECT_EQ(Send(a, kValidateInstance), kIcErrOk);
  Send(c, kDrvClose);
  Send(a, kDrvClose);
}

TEST_F(InstanceTest, ProcessorTestRunsWhenTheFirstInstanceOpens) {
  int tests = ProcessorTestCount();
  DWORD_PTR a = OpenCodec(kFourCCDrk1);
  DWORD_PTR b = OpenCodec(kFourCCDrk1);
  EXPECT_EQ(ProcessorTestCount(), tests + 1);
  EXPECT_EQ(LoadSetting(Settings().mmx), DetectMmx());
  Send(a, kDrvClose);
  Send(b, kDrvClose);
  // Both earlier instances are closed, so the list is empty and this counts as a first open again,
  // whatever the handler.
  DWORD_PTR c = OpenCodec(kFourCCYuy2);
  EXPECT_EQ(ProcessorTestCount(), tests + 2);
  Send(c, kDrvClose);
}

TEST_F(InstanceTest, CompressEndClearsStateWordsAndKeepsFourCCAndLink) {
  ScopedCodec older(kFourCCDrk1);
  ScopedCodec codec(kFourCCYuy2);
  // The words start non-zero so that clearing them shows. The record is three 4-byte fields, hence
  // the answer 12 below.
  CodecState state = {drkabi::MakeFourCC('y', 'u', 'y', '2'), 7, 9};
  ASSERT_EQ(codec.Send(kIcmSetState, Param(&state), sizeof state), 12);
  EXPECT_EQ(codec.Send(kIcmCompressEnd), kIcErrOk);
  const CodecState after = codec.State();
  // The code stays lower-case as it was set; the reset does not put the built-in record back.
  EXPECT_EQ(after.fourCC, state.fourCC);
  EXPECT_EQ(after.word1, 0u);
  EXPECT_EQ(after.word2, 0u);
  CodecInstance* instance = codec.instance();
  // An open with this handler sets the flag to 1. The reset clears it even though the fourCC still
  // reads yuy2.
  EXPECT_EQ(instance->isYuy2, 0u);
  EXPECT_EQ(instance->next, older.instance());
  EXPECT_EQ(codec.Send(kValidateInstance), kIcErrOk);
}

TEST_F(InstanceTest, OpenWithoutMemoryIsRefused) {
  long live = platform::testing::LiveAllocations();
  // Zero allocations may succeed first, so the very next one, made by the open, fails.
  platform::testing::FailAllocationAfter(0);
  EXPECT_EQ(OpenCodec(kFourCCDrk1), 0u);
  EXPECT_EQ(OpenInstanceCount(), 0);
  // A refused open leaves neither a list entry nor an allocation behind.
  EXPECT_EQ(platform::testing::LiveAllocations(), live);
  // Only that one allocation failed.
  ScopedCodec codec(kFourCCDrk1);
  EXPECT_NE(codec.id(), 0u);
}

TEST_F(InstanceTest, CloseFreesTheRecord) {
  long live = platform::testing::LiveAllocations();
  DWORD_PTR id = OpenCodec(kFourCCDrk1);
  // An open instance costs exactly one allocation, which the close gives back.
  EXPECT_EQ(platform::testing::LiveAllocations(), live + 1);
  EXPECT_EQ(Send(id, kDrvClose), 1);
  EXPECT_EQ(platform::testing::LiveAllocations(), live);
}

TEST(SameFourCC, ComparesLettersCaseBlind) {
  EXPECT_TRUE(SameFourCC(drkabi::MakeFourCC('y', 'u', 'y', '2'), kFourCCYuy2));
  EXPECT_TRUE(SameFourCC(drkabi::MakeFourCC('Y', 'u', 'y', '2'), kFourCCYuy2));
  EXPECT_TRUE(SameFourCC(drkabi::MakeFourCC('d', 'r', 'k', '1'), kFourCCDrk1));
  EXPECT_FALSE(SameFourCC(kFourCCDrk1, kFourCCYuy2));
  // Only a-z fold: '@' (0x40) and '`' (0x60) differ by the same bit but are not letters.
  EXPECT_FALSE(
      SameFourCC(drkabi::MakeFourCC('@', 'R', 'K', '1'), drkabi::MakeFourCC('`', 'R', 'K', '1')));
  // Only the fourth character differs, so a comparison of the first three would wrongly accept the
  // pair.
  EXPECT_FALSE(
      SameFourCC(drkabi::MakeFourCC('D', 'R', 'K', '1'), drkabi::MakeFourCC('D', 'R', 'K', '!')));
}

}  // namespace
}  // namespace drk::test
