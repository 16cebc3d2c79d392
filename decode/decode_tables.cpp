// SPDX-License-Identifier: BSD-2-Clause
// Filling the decode tables from the table of codes: the single-code part (9-bit index) and the
// pair part (12-bit index) with its pattern classes and the Mmx-result decoders' dispatch entries.
#include "decode/decode_tables.h"

#include <cstring>

namespace drk {
namespace {

// One difference code: its difference, its length and its bits read least significant first.
struct DifferenceCode {
  int difference;
  std::uint32_t length;
  std::uint32_t word;
};

// Magnitude m (1 to 7) is m one-bits, a zero-bit and a sign bit (1 for minus); 0 is one zero-bit.
constexpr DifferenceCode kCodes[] = {
    {0, 1, 0x000},  {+1, 3, 0x001}, {-1, 3, 0x005}, {+2, 4, 0x003}, {-2, 4, 0x00B},
    {+3, 5, 0x007}, {-3, 5, 0x017}, {+4, 6, 0x00F}, {-4, 6, 0x02F}, {+5, 7, 0x01F},
    {-5, 7, 0x05F}, {+6, 8, 0x03F}, {-6, 8, 0x0BF}, {+7, 9, 0x07F}, {-7, 9, 0x17F},
};

constexpr bool CodesAreWellFormed() {
  for (const DifferenceCode& code : kCodes) {
    const int m = code.difference < 0 ? -code.difference : code.difference;
    const std::uint32_t ones = (1u << m) - 1;
    const std::uint32_t sign = code.difference < 0 ? 1u << (m + 1) : 0;
    const std::uint32_t length = m == 0 ? 1 : static_cast<std::uint32_t>(m) + 2;
    if (code.length != length || code.word != (ones | sign)) return false;
  }
  return true;
}
static_assert(CodesAreWellFormed());

std::uint8_t Scaled(int difference, std::uint32_t precision) {
  return static_cast<std::uint8_t>(difference * (1 << (8 - precision)));
}

PatternClass ClassOf(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t k) {
  if (b == 1 && k == 1) {
    if (a == 1 && c == 1) return kClassAllZero;
    if (c == 1) return kClassFirstLuma;
    if (a == 1) return kClassSecondLuma;
    return kClassBothLuma;
  }
  return kClassGeneral;
}

constexpr MmxHandlerTable kMmxHandlers[kOutputModeCount] = {
    {{0, 1, 2, 3, 4, 5}},  // YUY2
    {{0, 1, 2, 3, 4, 5}},  // UYVY
    {{0, 1, 2, 3, 5, 5}},  // RGB 16: class 4 runs the class-5 handler
    {{0, 1, 2, 3, 4, 5}},  // RGB 24
    {{0, 1, 2, 3, 4, 5}},  // RGB 32
};

}  // namespace

const MmxHandlerTable& MmxHandlerTableFor(std::uint32_t outputMode) {
  return kMmxHandlers[outputMode < kOutputModeCount ? outputMode : 0u];
}

void FillCodeTable(DecodeTables* tables, std::uint32_t precision) {
  std::memset(tables->codeValue, 0, sizeof tables->codeValue);
  std::memset(tables->codeLength, 0, sizeof tables->codeLength);
  for (const DifferenceCode& code : kCodes) {
    for (std::uint32_t high = 0; high < kCodeEntries >> code.length; ++high) {
      const std::uint32_t index = code.word | high << code.length;
      tables->codeValue[index] = Scaled(code.difference, precision);
      tables->codeLength[index] = static_cast<std::uint8_t>(code.length);
    }
  }
}

namespace {

// The whole codes that `bits` (`width` of them) begins with, at most `most`, stopping at an escape
// or at a code that runs past the `width` bits (the bits above count as zeros, which only ever make
// a cut code longer than what is left).
struct CodeRun {
  std::uint32_t count = 0;
  std::uint32_t length = 0;
  int difference[4] = {};
};

CodeRun CodesAt(std::uint32_t bits, std::uint32_t width, std::uint32_t most) {
  CodeRun run;
  while (run.count < most) {
    const std::uint32_t rest = bits >> run.length;
    if ((rest & 0xFF) == 0xFF) break;
    const DifferenceCode* found = nullptr;
    for (const DifferenceCode& code : kCodes) {
      if ((rest & ((1u << code.length) - 1)) == code.word) found = &code;
    }
    if (found == nullptr || run.length + found->length > width) break;
    run.difference[run.count++] = found->difference;
    run.length += found->length;
  }
  return run;
}

// The bytes a run of codes from component `first` (0 Y0, 1 U, 2 Y1, 3 V) adds to a pair in the
// writer's order; the Y0 difference goes to the Y1 place as well, Y1's prediction.
std::uint32_t DeltasOf(const CodeRun& run, std::uint32_t first, bool uyvyOrder,
                       std::uint32_t precision) {
  const int place[4] = {uyvyOrder ? 1 : 0, uyvyOrder ? 0 : 1, uyvyOrder ? 3 : 2, uyvyOrder ? 2 : 3};
  std::uint8_t bytes[4] = {};
  for (std::uint32_t c = 0; c < run.count; ++c) {
    const std::uint32_t component = first + c;
    const std::uint8_t d = Scaled(run.difference[c], precision);
    bytes[place[component]] = static_cast<std::uint8_t>(bytes[place[component]] + d);
    if (component == 0) bytes[place[2]] = static_cast<std::uint8_t>(bytes[place[2]] + d);
  }
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The two-pair entries from the pair entries, and from the codes themselves for class 0. A second
// pair is taken only when its codes end within the 12 bits the index holds: the index's bits above
// the first pair are then exactly the second pair's codes.
void FillPairRuns(DecodeTables* t, bool uyvyOrder, std::uint32_t precision) {
  const int kY0 = uyvyOrder ? 1 : 0, kU = uyvyOrder ? 0 : 1, kY1 = uyvyOrder ? 3 : 2,
            kV = uyvyOrder ? 2 : 3;
  for (std::uint32_t i = 0; i < kPairEntries; ++i) {
    if (t->pairClass[i] == kClassCodeByCode) {
      // Never four codes: the index would be of another class.
      const CodeRun run = CodesAt(i, kPairIndexBits, 4);
      t->pairRunDeltas[i] = std::uint64_t{run.count} << 32 | DeltasOf(run, 0, uyvyOrder, precision);
      t->pairRunLength[i] = static_cast<std::uint8_t>(run.length | kRunOpen);
      continue;
    }
    const std::uint32_t first = t->pairLength[i];
    const std::uint8_t* a = t->pairDifference[i];
    std::uint8_t sum[8];
    sum[kY0] = a[kY0];
    sum[kU] = a[kU];
    sum[kY1] = static_cast<std::uint8_t>(a[kY0] + a[kY1]);
    sum[kV] = a[kV];
    const std::uint32_t j = i >> first;
    std::uint32_t length = first;
    if (t->pairClass[j] != kClassCodeByCode && t->pairLength[j] <= kPairIndexBits - first) {
      const std::uint8_t* b = t->pairDifference[j];
      sum[4 + kY0] = static_cast<std::uint8_t>(sum[kY1] + b[kY0]);
      sum[4 + kU] = static_cast<std::uint8_t>(sum[kU] + b[kU]);
      sum[4 + kY1] = static_cast<std::uint8_t>(sum[4 + kY0] + b[kY1]);
      sum[4 + kV] = static_cast<std::uint8_t>(sum[kV] + b[kV]);
      length = (first + t->pairLength[j]) | kRunTwoPairs;
    } else {
      std::memcpy(sum + 4, sum, 4);
    }
    std::uint64_t deltas = 0;
    for (int k = 7; k >= 0; --k) deltas = deltas << 8 | sum[k];
    t->pairRunDeltas[i] = deltas;
    t->pairRunLength[i] = static_cast<std::uint8_t>(length);
  }
  // The code-run tables.
  for (std::uint32_t s = 0; s < 4; ++s) {
    for (std::uint32_t i = 0; i < kRunEntries; ++i) {
      const CodeRun run = CodesAt(i, kRunIndexBits, 4 - s);
      // Every code but the escape fits in 11 bits, so only an escape leaves the run empty.
      const std::uint32_t next = (s + run.count) & 3;
      t->codeRunDeltas[s][i] = DeltasOf(run, s, uyvyOrder, precision);
      t->codeRunMeta[i][s] = static_cast<std::uint8_t>(run.length | next << kRunNextShift);
    }
  }
}

}  // namespace

void FillPairTable(DecodeTables* tables, bool uyvyOrder, std::uint32_t precision,
                   const MmxHandlerTable& handlers) {
  std::memset(tables->pairDifference, 0, sizeof tables->pairDifference);
  std::memset(tables->pairLength, 0, sizeof tables->pairLength);
  for (std::uint32_t i = 0; i < kPairEntries; ++i) {
    tables->pairClass[i] = kClassCodeByCode;
    tables->mmxDispatch[i] = handlers.handler[kClassCodeByCode];
  }
  // Four codes (Y0, U, Y1, V) whose lengths sum to at most 12. No code is a prefix of another, so
  // every index receives at most one pattern.
  for (const DifferenceCode& ca : kCodes) {
    for (const DifferenceCode& cb : kCodes) {
      for (const DifferenceCode& cc : kCodes) {
        for (const DifferenceCode& ck : kCodes) {
          const std::uint32_t a = ca.length, b = cb.length, c = cc.length, k = ck.length;
          const std::uint32_t total = a + b + c + k;
          if (total > kPairIndexBits) continue;
          const std::uint32_t base =
              ca.word | cb.word << a | cc.word << (a + b) | ck.word << (a + b + c);
          const std::uint8_t dy0 = Scaled(ca.difference, precision);
          const std::uint8_t du = Scaled(cb.difference, precision);
          const std::uint8_t dy1 = Scaled(cc.difference, precision);
          const std::uint8_t dv = Scaled(ck.difference, precision);
          const std::uint8_t order[4] = {uyvyOrder ? du : dy0, uyvyOrder ? dy0 : du,
                                         uyvyOrder ? dv : dy1, uyvyOrder ? dy1 : dv};
          const PatternClass pattern = ClassOf(a, b, c, k);
          for (std::uint32_t high = 0; high < kPairEntries >> total; ++high) {
            const std::uint32_t index = base | high << total;
            std::memcpy(tables->pairDifference[index], order, 4);
            tables->pairLength[index] = static_cast<std::uint8_t>(total);
            tables->pairClass[index] = pattern;
            tables->mmxDispatch[index] = handlers.handler[pattern];
          }
        }
      }
    }
  }
  FillPairRuns(tables, uyvyOrder, precision);
}

void FillDecodeTables(DecodeTables* tables, std::uint32_t precision, std::uint32_t outputMode) {
  FillCodeTable(tables, precision);
  FillPairTable(tables, outputMode == kOutputUyvy, precision, MmxHandlerTableFor(outputMode));
}

}  // namespace drk
