// SPDX-License-Identifier: BSD-2-Clause
// DriverProc as a video compression manager sees it: the installable-driver messages, the gate
// that admits only open DRK1 and YUY2 instances, and the fixed answers of the message table.
#include <cstring>
#include <vector>

#include "driver/dispatch.h"
#include "driver_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

// Drives DriverProc mostly through tables of cases and checks its return values, along with the
// memory it must leave alone. Opening with an ICOPEN record gives an identifier that is also the
// address of the instance; ICM messages reach the codec's own answers only while that identifier
// is in the list of open instances, and fall to default handling otherwise. Tests that open by
// hand must also close, because RegistryTest expects an empty list at the end. The final test
// queries FindMessageHandler directly and needs neither an instance nor the registry.
class DispatchTest : public RegistryTest {};

TEST_F(DispatchTest, InstallableDriverMessagesHaveFixedAnswers) {
  struct Case {
    UINT message;
    LRESULT answer;
  };
  const Case cases[] = {
      {kDrvLoad, 1},      {kDrvEnable, 1},         {kDrvDisable, 1}, {kDrvFree, 1},
      {kDrvConfigure, 1}, {kDrvQueryConfigure, 0}, {kDrvInstall, 2}, {kDrvRemove, 2},
  };
  for (const Case& c : cases) {
    // No instance is open here, so these answers must come without one, whatever the identifier.
    for (DWORD_PTR id : {DWORD_PTR{0}, DWORD_PTR{1}}) {
      EXPECT_EQ(Send(id, c.message), c.answer) << "message " << c.message << " id " << id;
    }
  }
}

TEST_F(DispatchTest, OpenWithoutRecordAnswersOneAndMakesNoInstance) {
  // The last argument is where the ICOPEN record would be. The 1 that comes back is a plain answer
  // and not the address of an instance.
  EXPECT_EQ(Send(0, kDrvOpen, 0, 0), 1);
  EXPECT_EQ(OpenInstanceCount(), 0);
  EXPECT_EQ(Send(1, kDrvClose), 1);
  // Identifier 1 is no instance: ICM messages go to default handling, whose DefDriverProc answers 0
  // for them.
  EXPECT_EQ(Send(1, kIcmGetInfo), 0);
  // An open instance answers this query with kIcErrBadFormat, so the 0 shows that the codec's
  // handler was not reached.
  EXPECT_EQ(Send(1, kIcmCompressQuery), 0);
}

TEST_F(DispatchTest, OpenAdmitsVidcWithHandledFourCCsInAnyCase) {
  struct Case {
    DWORD type;
    DWORD handler;
    bool opens;
  };
  // The handler is compared without regard to case, the type byte for byte: yUy2 opens under vidc,
  // while DRK1 under VIDC does not.
  const Case cases[] = {
      {kFourCCVidc, kFourCCDrk1, true},
      {kFourCCVidc, kFourCCYuy2, true},
      {kFourCCVidc, drkabi::MakeFourCC('d', 'r', 'k', '1'), true},
      {kFourCCVidc, drkabi::MakeFourCC('y', 'U', 'y', '2'), true},
      {kFourCCVidc, drkabi::MakeFourCC('X', 'V', 'I', 'D'), false},  // default handling
      {kFourCCVidc, kFourCCUyvy, false},
      {drkabi::MakeFourCC('V', 'I', 'D', 'C'), kFourCCDrk1, false},  // type compared exactly
      {drkabi::MakeFourCC('a', 'u', 'd', 'c'), kFourCCDrk1, false},
  };
  for (const Case& c : cases) {
    ICOPEN open = MakeOpen(c.handler, kIcModeDecompress, c.type);
    LRESULT id = Send(0, kDrvOpen, 0, Param(&open));
    if (c.opens) {
      EXPECT_NE(id, 0);
      EXPECT_EQ(Send(static_cast<DWORD_PTR>(id), kValidateInstance), kIcErrOk);
      EXPECT_EQ(Send(static_cast<DWORD_PTR>(id), kDrvClose), 1);
    } else {
      EXPECT_EQ(id, 0) << std::hex << c.type << " " << c.handler;
    }
    // Holds for both branches: an opened instance has just been closed, and a refused open must
    // leave no record in the list.
    EXPECT_EQ(OpenInstanceCount(), 0);
  }
}

TEST_F(DispatchTest, FixedAnswersOfTheMessageTable) {
  ScopedCodec codec(kFourCCDrk1);
  // With identifier 0 the messages would go to default handling, whose zeros would pass for
  // kIcErrOk in many rows.
  ASSERT_NE(codec.id(), 0u);
  struct Case {
    UINT message;
    LPARAM lParam1;
    LRESULT answer;
  };
  // For the configure and about messages an lParam1 of -1 asks whether the dialog exists without
  // showing it. About is listed with -1 alone, since another value brings up a message box.
  const Case cases[] = {
      {kIcmCompressGetSize, 0, kIcErrOk},
      {kIcmCompressQuery, 0, kIcErrBadFormat},
      {kIcmCompressBegin, 0, kIcErrOk},
      {kIcmDrawBegin, 0, kIcErrUnsupported},
      {kIcmDrawGetPalette, 0, kIcErrUnsupported},
      {kIcmDrawStart, 0, kIcErrOk},
      {kIcmDrawStop, 0, kIcErrUnsupported},
      {kIcmDrawEnd, 0, kIcErrUnsupported},
      {kIcmDrawQuery, 0, kIcErrUnsupported},
      {kIcmDrawGetTime, 0, kIcErrUnsupported},
      {kIcmDraw, 0, kIcErrUnsupported},
      {kIcmDrawWindow, 0, kIcErrUnsupported},
      {kIcmDrawSetTime, 0, kIcErrUnsupported},
      {kIcmDrawFlush, 0, kIcErrUnsupported},
      {kIcmDrawRenderBuffer, 0, kIcErrUnsupported},
      {kIcmDrawStartPlay, 0, kIcErrUnsupported},
      {kIcmDrawStopPlay, 0, kIcErrUnsupported},
      {kIcmDrawSuggestFormat, 0, kIcErrUnsupported},
      {kIcmDrawChangePalette, 0, kIcErrUnsupported},
      {kIcmConfigure, -1, kIcErrUnsupported},
      {kIcmConfigure, 0, kIcErrUnsupported},
      {kIcmAbout, -1, kIcErrOk},
      {kIcmSetQuality, 1234, kIcErrOk},
      {kIcmDecompressQuery, 0, kIcErrBadFormat},  // no input header
      {kIcmCompressEnd, 0, kIcErrOk},
  };
  // The rows share one instance and run in order, so kIcmCompressEnd, which resets part of the
  // instance, stands last.
  for (const Case& c : cases) {
    EXPECT_EQ(codec.Send(c.message, c.lParam1), c.answer) << std::hex << c.message;
  }
}

TEST_F(DispatchTest, CompressionMessagesWriteNothing) {
  ScopedCodec codec(kFourCCYuy2);
  // The pattern makes a stray write visible, including a write of zeros.
  std::vector<unsigned char> out(256, 0xA5);
  BITMAPINFOHEADER in{};
  in.biSize = sizeof in;
  EXPECT_EQ(codec.Send(kIcmCompressGetFormat, Param(&in), Param(out.data())), kIcErrOk);
  // The pattern buffer takes the place of the parameter record, so a handler that followed
  // pointers in it would read wild addresses built from 0xA5 bytes.
  EXPECT_EQ(codec.Send(kIcmCompress, Param(out.data()), 64), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmGetDefaultKeyFrameRate, Param(out.data())), kIcErrOk);
  // ASSERT stops at the first changed byte instead of reporting up to 256 of them.
  for (unsigned char b : out) ASSERT_EQ(b, 0xA5);
}

TEST_F(DispatchTest, QualityAnswers) {
  ScopedCodec codec(kFourCCDrk1);
  // A starting value that is neither 5000 nor 0 shows that the handler really wrote its answer.
  DWORD quality = 77;
  EXPECT_EQ(codec.Send(kIcmGetDefaultQuality, Param(&quality)), kIcErrOk);
  EXPECT_EQ(quality, 5000u);
  EXPECT_EQ(codec.Send(kIcmSetQuality, 9000), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmGetQuality, Param(&quality)), kIcErrOk);
  // The 9000 was accepted but is not kept: the value read back is 0, replacing the 5000 left from
  // the default query.
  EXPECT_EQ(quality, 0u);
  // Without a place for the value both refuse rather than write through a null pointer.
  EXPECT_EQ(codec.Send(kIcmGetDefaultQuality, 0), kIcErrBadParam);
  EXPECT_EQ(codec.Send(kIcmGetQuality, 0), kIcErrBadParam);
}

TEST_F(DispatchTest, ValidationKnowsExactlyTheOpenInstances) {
  // New instances go to the front of the list, so b ends up between c and a, and closing it tests
  // the removal of a middle link.
  DWORD_PTR a = OpenCodec(kFourCCDrk1);
  DWORD_PTR b = OpenCodec(kFourCCYuy2);
  DWORD_PTR c = OpenCodec(kFourCCDrk1);
  for (DWORD_PTR id : {a, b, c}) {
    EXPECT_EQ(Send(id, kIcmDecompressEnd), kIcErrOk);  // ending a sequence never begun
    EXPECT_EQ(Send(id, kValidateInstance), kIcErrOk);
  }
  EXPECT_EQ(Send(b, kDrvClose), 1);
  EXPECT_EQ(Send(a, kValidateInstance), kIcErrOk);
  EXPECT_EQ(Send(c, kValidateInstance), kIcErrOk);
  EXPECT_EQ(Send(b, kValidateInstance), kIcErrBadHandle);
  Send(a, kDrvClose);
  Send(c, kDrvClose);
}

TEST_F(DispatchTest, IdentifiersThatAreNoOpenInstanceAreNeverTouched) {
  // A record that carries the tag but was never returned by DRV_OPEN, and one that was closed.
  CodecInstance forged{};
  // With the right tag and a handled FourCC the record looks genuine, so only a search of the
  // instance list can tell that it is not open.
  forged.tag = kFourCCVidc;
  forged.codecState.fourCC = kFourCCDrk1;
  CodecInstance before = forged;
  DWORD_PTR closed = OpenCodec(kFourCCDrk1);
  Send(closed, kDrvClose);
  // Counted after the close, so that freeing either identifier again would show as a change.
  long live = platform::testing::LiveAllocations();

  for (DWORD_PTR id : {reinterpret_cast<DWORD_PTR>(&forged), closed}) {
    EXPECT_EQ(Send(id, kValidateInstance), kIcErrBadHandle);
    // A live instance would answer kIcErrBadFormat here; 0 is the answer of default handling.
    EXPECT_EQ(Send(id, kIcmCompressQuery), 0);
    EXPECT_EQ(Send(id, kIcmGetState), 0);
    EXPECT_EQ(Send(id, kIcmCompressEnd), 0);
    EXPECT_EQ(Send(id, kDrvClose), 1);  // frees nothing
  }
  // Shows that neither the close nor the compress-end reset wrote to the record.
  EXPECT_EQ(std::memcmp(&forged, &before, sizeof forged), 0);
  EXPECT_EQ(platform::testing::LiveAllocations(), live);
}

TEST(MessageTable, UnlistedNumbersGoToDefaultHandling) {
  // Rows sit exactly where they belong: neighbours of handled numbers are default-handled.
  MessageHandler fallback = FindMessageHandler(0x7002);
  // Many of these lie directly beside handled numbers: 0x4011 sits between 0x4010 and 0x4012, both
  // handled. The first and last values are the ends of the UINT range.
  for (UINT id : {0x0000u, 0x000Bu, 0x0800u, 0x4000u, 0x4003u, 0x4011u, 0x4014u, 0x4016u,
                  0x401Du, 0x4029u, 0x402Bu, 0x4031u, 0x4034u, 0x403Bu, 0x4040u, 0x4FFFu,
                  0x5003u, 0x5009u, 0x500Cu, 0x501Du, 0x5021u, 0x7000u, 0x8000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FindMessageHandler(id), fallback) << std::hex << id;
  }
  // This shows only that each number has a handler of its own kind, not which one; the answers are
  // checked through DriverProc.
  for (UINT id : {0x4004u, 0x4010u, 0x4012u, 0x4015u, 0x401Eu, 0x4028u, 0x402Au, 0x4033u, 0x403Cu,
                  0x403Fu, 0x5000u, 0x5002u, 0x500Au, 0x500Bu, 0x501Eu, 0x5020u, 0x7001u}) {
    EXPECT_NE(FindMessageHandler(id), fallback) << std::hex << id;
  }
}

}  // namespace
}  // namespace drk::test
