// SPDX-License-Identifier: BSD-2-Clause
// The decode tables against the code table read bit by bit: every 9-bit and 12-bit entry, the
// class counts, the examples the codec relies on, and refilling a block for another writer.
#include "decode/decode_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace drk {
namespace {

// Checks the lookup tables that FillDecodeTables builds against codes worked out one at a time.
// DecodeBits parses a single code and Scaled turns its difference into a byte step; the
// parameterized tests chain these two over the table indices to get the expected lengths, classes
// and byte differences. The fixture fills a new block for each test from its precision and output
// mode. The plain tests at the end use fixed examples, the handler mapping and a block that is
// filled more than once.
struct CodeAt {
  bool escape;
  std::uint32_t length;
  int difference;
};

// The code that begins at bit 0 of `bits`, from the code rules alone.
CodeAt DecodeBits(std::uint32_t bits) {
  // Tested first, so the loop below meets a zero bit by bit 7 and m stays within 1 to 7 for a
  // nonzero difference. Length 0 is also what the tables store for an escape.
  if ((bits & 0xFF) == 0xFF) return {true, 0, 0};
  std::uint32_t m = 0;
  while (bits >> m & 1) ++m;
  if (m == 0) return {false, 1, 0};
  // The sign sits just above the closing zero. For bits 101 (0x005), m is 1 and bit 2 is set:
  // difference -1, length 3.
  const bool minus = bits >> (m + 1) & 1;
  return {false, m + 2, minus ? -static_cast<int>(m) : static_cast<int>(m)};
}

std::uint8_t Scaled(int d, std::uint32_t precision) {
  // Negative steps wrap into a byte: -1 at precision 5 is -8, stored as 0xF8.
  return static_cast<std::uint8_t>(d * (1 << (8 - precision)));
}

struct TableCase {
  std::uint32_t precision;
  std::uint32_t outputMode;
};

class DecodeTableTest : public testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override {
    tables_ = std::make_unique<DecodeTables>();
    // With this pattern, an entry that FillDecodeTables failed to write would not pass for a
    // legitimate zero.
    std::memset(tables_.get(), 0xCD, sizeof(DecodeTables));  // not zero-filled on purpose
    FillDecodeTables(tables_.get(), GetParam().precision, GetParam().outputMode);
  }
  std::unique_ptr<DecodeTables> tables_;
};

// Nine index bits are enough to settle any code that is not an escape: the longest has seven ones,
// a zero and a sign.
TEST_P(DecodeTableTest, SingleCodesMatchTheCodeTable) {
  const std::uint32_t p = GetParam().precision;
  for (std::uint32_t i = 0; i < kCodeEntries; ++i) {
    const CodeAt code = DecodeBits(i);
    EXPECT_EQ(tables_->codeLength[i], code.length) << "index " << i;
    EXPECT_EQ(tables_->codeValue[i], code.escape ? 0 : Scaled(code.difference, p)) << i;
  }
}

TEST_P(DecodeTableTest, PairsMatchFourCodesReadInTurn) {
  const std::uint32_t p = GetParam().precision;
  const bool uyvy = GetParam().outputMode == kOutputUyvy;
  const MmxHandlerTable& handlers = MmxHandlerTableFor(GetParam().outputMode);
  std::uint32_t counts[kPatternClassCount] = {};
  for (std::uint32_t i = 0; i < kPairEntries; ++i) {
    std::uint32_t used = 0;
    std::uint32_t lengths[4] = {};
    std::uint8_t d[4] = {};
    bool complete = true;
    // The index's bits above bit 11 are unknown (zero here): a code counts only when it lies wholly
    // within the 12 bits.
    for (int c = 0; c < 4 && complete; ++c) {
      const CodeAt code = DecodeBits(i >> used);
      // For 0x77F the first code is -7 and takes 9 bits. The next starts with two ones and a zero,
      // and its sign would be bit 12, so the total of 13 rejects it and the index is incomplete.
      if (code.escape || used + code.length > kPairIndexBits) {
        complete = false;
        break;
      }
      lengths[c] = code.length;
      d[c] = Scaled(code.difference, p);
      used += code.length;
    }
    const std::uint32_t pattern = tables_->pairClass[i];
    // A class out of range is counted as 0 to keep the array access in bounds; the comparisons
    // below still see the raw value and fail.
    ++counts[pattern < kPatternClassCount ? pattern : 0];
    EXPECT_EQ(tables_->mmxDispatch[i], handlers.handler[pattern < 6 ? pattern : 0]) << i;
    if (!complete) {
      EXPECT_EQ(pattern, kClassCodeByCode) << "index " << i;
      continue;
    }
    const std::uint32_t a = lengths[0], b = lengths[1], c = lengths[2], k = lengths[3];
    // A length of 1 means a zero difference, so the class follows from the lengths alone. Any
    // nonzero chroma code leaves the pair in the general class.
    std::uint32_t expected = kClassGeneral;
    if (a == 1 && b == 1 && c == 1 && k == 1)
      expected = kClassAllZero;
    else if (a > 1 && b == 1 && c == 1 && k == 1)
      expected = kClassFirstLuma;
    else if (a == 1 && b == 1 && c > 1 && k == 1)
      expected = kClassSecondLuma;
    else if (a > 1 && b == 1 && c > 1 && k == 1)
      expected = kClassBothLuma;
    EXPECT_EQ(pattern, expected) << "index " << i;
    EXPECT_EQ(tables_->pairLength[i], used) << "index " << i;
    // The codes arrive as Y0, U, Y1, V for each writer; only UYVY swaps the bytes within each
    // half. The RGB writers are expected to keep the YUY2 order.
    const std::uint8_t order[4] = {uyvy ? d[1] : d[0], uyvy ? d[0] : d[1], uyvy ? d[3] : d[2],
                                   uyvy ? d[2] : d[3]};
    EXPECT_EQ(std::memcmp(tables_->pairDifference[i], order, 4), 0) << "index " << i;
  }
  // The counts add up to 4096, one class per 12-bit index. The all-zero class fixes 4 bits and
  // leaves 8 free, hence 256. A nonzero first luma of m ones leaves 7 - m bits free, and two signs
  // times (64 + 32 + ... + 1) makes 254.
  const std::uint32_t expectedCounts[kPatternClassCount] = {928, 256, 254, 254, 228, 2176};
  for (std::uint32_t c = 0; c < kPatternClassCount; ++c) {
    EXPECT_EQ(counts[c], expectedCounts[c]) << "class " << c;
  }
}

// The code runs (the first codes of a class-0 index in the two-pair part, 12 bits, and the
// code-run tables from each component, 11 bits) against codes read in turn: which codes they hold,
// the bits they take, the component that comes next, and what adding them bytewise does to a pair
// decoded so far, compared with the prediction rule applied code by code.
TEST_P(DecodeTableTest, CodeRunsMatchCodesReadInTurn) {
  const std::uint32_t p = GetParam().precision;
  const bool uyvy = GetParam().outputMode == kOutputUyvy;
  const int place[4] = {uyvy ? 1 : 0, uyvy ? 0 : 1, uyvy ? 3 : 2, uyvy ? 2 : 3};  // Y0 U Y1 V
  // Adds each byte modulo 256 with no carry into its neighbour, which a plain 32-bit addition
  // would let through.
  auto addBytes = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    for (int k = 0; k < 4; ++k) r |= (((a >> 8 * k) + (b >> 8 * k)) & 0xFFu) << 8 * k;
    return r;
  };
  // The whole codes of `bits` (`width` of them) from component `first` to the pair's end.
  struct Run {
    std::uint32_t used = 0, next = 0;
    int differences[4] = {};
  };
  // Stops at the pair's end, at an escape, or at a code that does not fit in `width` bits. `next`
  // is then the component still to be decoded, or 4 for a finished pair.
  auto runOf = [](std::uint32_t bits, std::uint32_t width, std::uint32_t first) {
    Run run;
    run.next = first;
    while (run.next < 4) {
      const CodeAt code = DecodeBits(bits >> run.used);
      if (code.escape || run.used + code.length > width) break;
      run.differences[run.next++] = code.difference;
      run.used += code.length;
    }
    return run;
  };
  // A pair decoded up to component `first`, with Y1's place holding its prediction (Y0).
  const std::uint32_t starts[] = {0x00000000u, 0xFF80FF80u, 0x7F017F01u, 0x12345678u};
  auto expectAdds = [&](const Run& run, std::uint32_t first, std::uint32_t deltas,
                        const char* table, std::uint32_t i) {
    // Several starting pairs are tried because some make the bytes wrap, which exposes deltas that
    // are right only without overflow.
    for (std::uint32_t start : starts) {
      std::uint8_t b[4];
      for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(start >> 8 * k);
      if (first == 0) b[place[0]] = b[place[2]];  // a fresh pair: both lumas predicted by Y1
      std::uint32_t state = 0;
      for (int k = 0; k < 4; ++k) state |= std::uint32_t{b[k]} << 8 * k;
      for (std::uint32_t c = first; c < run.next; ++c) {
        std::uint8_t& value = b[place[c]];
        value = static_cast<std::uint8_t>(value + Scaled(run.differences[c], p));
        // Y1 is predicted from Y0, so a Y0 difference must appear in both luma bytes of the
        // deltas. With +1, 0, +1 for Y0, U, Y1 at precision 5, the Y0 byte gets 8 and the Y1 byte
        // 16.
        if (c == 0) b[place[2]] = value;
      }
      std::uint32_t expected = 0;
      for (int k = 0; k < 4; ++k) expected |= std::uint32_t{b[k]} << 8 * k;
      EXPECT_EQ(addBytes(state, deltas), expected) << table << " from " << first << " index " << i;
    }
  };
  for (std::uint32_t first = 0; first < 4; ++first) {
    for (std::uint32_t i = 0; i < kRunEntries; ++i) {
      const Run run = runOf(i, kRunIndexBits, first);
      const std::uint32_t meta = tables_->codeRunMeta[i][first];
      ASSERT_EQ(meta & kRunBitsMask, run.used) << "table " << first << " index " << i;
      // A finished pair has next = 4, stored as 0: the following code is the Y0 of a new pair.
      EXPECT_EQ(meta >> kRunNextShift, run.next & 3) << first << " " << i;
      EXPECT_EQ(meta & ~(kRunNextMask | kRunBitsMask), 0u) << first << " " << i;
      // The longest ordinary code takes 9 of the 11 bits, so a first code that is not an escape
      // always fits.
      if (run.next == first) {
        EXPECT_EQ(i & 0xFF, 0xFFu) << "only an escape leaves a run empty: " << i;
      }
      expectAdds(run, first, tables_->codeRunDeltas[first][i], "code runs", i);
    }
  }
  for (std::uint32_t i = 0; i < kPairEntries; ++i) {
    const std::uint32_t length = tables_->pairRunLength[i];
    // A run takes at most 12 bits, which fit in bits 0 to 3, so bits 4 and 5 have to stay clear.
    EXPECT_EQ(length & 0x30, 0u) << "the entry modulo the window's bits is its length: " << i;
    if (tables_->pairClass[i] != kClassCodeByCode) {
      EXPECT_EQ(length & kRunOpen, 0u) << i;
      continue;
    }
    const Run run = runOf(i, kPairIndexBits, 0);
    ASSERT_LT(run.next, 4u) << "a class-0 index never holds four codes: " << i;
    EXPECT_EQ(length, run.used | kRunOpen) << i;
    // The upper half holds the next component and the lower half the four byte deltas. An escape
    // at the start gives component 0 and deltas that change nothing.
    EXPECT_EQ(tables_->pairRunDeltas[i] >> 32, run.next) << "the component to go on from: " << i;
    expectAdds(run, 0, static_cast<std::uint32_t>(tables_->pairRunDeltas[i]), "pair runs", i);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPrecisionsAndWriters, DecodeTableTest,
                         testing::Values(TableCase{5, kOutputYuy2}, TableCase{6, kOutputYuy2},
                                         TableCase{7, kOutputYuy2}, TableCase{5, kOutputUyvy},
                                         TableCase{6, kOutputUyvy}, TableCase{7, kOutputUyvy},
                                         TableCase{5, kOutputRgb16}, TableCase{7, kOutputRgb32}),
                         [](const testing::TestParamInfo<TableCase>& p) {
                           // GoogleTest needs unique names made of letters, digits or underscores.
                           // Each value is written as one character, so this holds for precisions
                           // and modes below 10.
                           std::string name = "P";
                           name += static_cast<char>('0' + p.param.precision);
                           name += "Writer";
                           name += static_cast<char>('0' + p.param.outputMode);
                           return name;
                         });

TEST(DecodeTableExamplesTest, IndexExamples) {
  auto t = std::make_unique<DecodeTables>();
  FillDecodeTables(t.get(), 5, kOutputYuy2);
  struct Case {
    std::uint32_t index, pattern, length, byte, value;
  };
  // In 0x002 the first bit is a zero code for Y0, then 1, 0, 0 is +1 for U, and two zero codes
  // follow: 6 bits, with 0x08 in byte 1.
  const Case cases[] = {
      {0x000, kClassAllZero, 4, 0, 0x00},
      {0x001, kClassFirstLuma, 6, 0, 0x08},
      {0x005, kClassFirstLuma, 6, 0, 0xF8},
      {0x002, kClassGeneral, 6, 1, 0x08},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t->pairClass[c.index], c.pattern) << c.index;
    EXPECT_EQ(t->pairLength[c.index], c.length) << c.index;
    EXPECT_EQ(t->pairDifference[c.index][c.byte], c.value) << c.index;
  }
  EXPECT_EQ(t->pairClass[0x0FF], kClassCodeByCode);
  EXPECT_EQ(t->pairClass[0xFFF], kClassCodeByCode);
  EXPECT_EQ(t->codeLength[0x0FF], 0);
  // Bit 8 already belongs to the escape's value, so both settings of it must give length 0.
  EXPECT_EQ(t->codeLength[0x1FF], 0);

  FillDecodeTables(t.get(), 5, kOutputUyvy);
  // The same index now has Y0's +1 in byte 1, while byte 0 holds U's zero difference.
  EXPECT_EQ(t->pairDifference[0x001][0], 0x00);
  EXPECT_EQ(t->pairDifference[0x001][1], 0x08);

  FillDecodeTables(t.get(), 7, kOutputYuy2);
  EXPECT_EQ(t->pairDifference[0x001][0], 0x02);
  // 0x17F is seven ones, a zero and a set sign: -7 times a step of 2 is -14, or 0xF2.
  EXPECT_EQ(t->codeValue[0x17F], 0xF2);
  EXPECT_EQ(t->codeLength[0x17F], 9);
}

TEST(DecodeTableExamplesTest, MmxHandlerTables) {
  for (std::uint32_t mode = 0; mode < kOutputModeCount; ++mode) {
    const MmxHandlerTable& h = MmxHandlerTableFor(mode);
    for (std::uint32_t c = 0; c < kPatternClassCount; ++c) {
      // A class selects the handler of its own number, except that the RGB16 writer sends pairs
      // with both lumas changed to handler 5.
      const std::uint32_t expected = mode == kOutputRgb16 && c == kClassBothLuma ? 5 : c;
      EXPECT_EQ(h.handler[c], expected) << "writer " << mode << " class " << c;
    }
  }
}

TEST(DecodeTableExamplesTest, RefillingForYuy2LeavesNothingOfThePreviousWriter) {
  for (std::uint32_t previous : {kOutputUyvy, kOutputRgb16}) {
    for (std::uint32_t p = 5; p <= 7; ++p) {
      auto fresh = std::make_unique<DecodeTables>();
      auto refilled = std::make_unique<DecodeTables>();
      // The comparison covers the whole struct, so both blocks start from equal bytes; otherwise
      // padding or entries that no fill writes could differ by chance.
      std::memset(fresh.get(), 0, sizeof(DecodeTables));
      std::memset(refilled.get(), 0, sizeof(DecodeTables));
      FillDecodeTables(fresh.get(), p, kOutputYuy2);
      FillDecodeTables(refilled.get(), p, previous);
      // The second fill must overwrite whatever the previous writer's fill set differently, or the
      // two blocks differ.
      FillDecodeTables(refilled.get(), p, kOutputYuy2);
      EXPECT_EQ(std::memcmp(fresh.get(), refilled.get(), sizeof(DecodeTables)), 0)
          << "writer " << previous << " P " << p;
    }
  }
}

}  // namespace
}  // namespace drk
