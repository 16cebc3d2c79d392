// SPDX-License-Identifier: BSD-2-Clause
// The encoder on real photographs, scaled to odd and even sizes: every precision and field
// layout round-trips exactly through the decoder, within the precision's error.
#include <gtest/gtest.h>

#include "tests/encode/round_trip.h"
#include "tests/support/photo_source.h"

namespace drk {
namespace {

TEST(EncodePhotoTest, CodedRoundTrips) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{320, 240}, {333, 201}};
  for (const char* name : test::kPhotoNames) {
    for (const Size& s : sizes) {
      const auto picture = test::PhotoYuy2(name, s.width, s.height, 2);
      ASSERT_FALSE(picture.empty()) << "cannot read " << name;
      for (int mode : {5, 6, 7}) {
        EncodeOptions options;
        options.mode = mode;
        test::CheckRoundTrip(picture, s.width, s.height, options);
        options.splitFields = true;
        options.split3D = mode == 6;
        test::CheckRoundTrip(picture, s.width, s.height, options);
      }
      EncodeOptions packed;
      packed.mode = 1;
      test::CheckRoundTrip(picture, s.width, s.height, packed);
    }
  }
}

}  // namespace
}  // namespace drk
