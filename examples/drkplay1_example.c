// SPDX-License-Identifier: BSD-2-Clause
//
// drkplay1_example: decodes the video of a DRK1 or YUY2 AVI capture with libdrkplay1 into raw
// YUY2 pictures, top row first, one after another:
//
//   drkplay1_example capture.avi pictures.yuy2
//
// Build it with   cc -std=c99 drkplay1_example.c $(pkg-config --cflags --libs drkplay1)
//
// The AVI is read whole into memory and walked chunk by chunk: the video stream's format record
// (its strf chunk) opens the decoder, and each of the stream's frame chunks in the movi lists
// (of the RIFF AVI and of any RIFF AVIX that follows it) is one frame. A frame the codec does not
// draw repeats the last picture.
#include <drkplay1/drkplay1.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Avi {
  const unsigned char* format;  // the video's strf chunk
  size_t formatSize;
  int stream;  // the video stream's number, as its frame chunks start
  int streams;
  const unsigned char** frames;
  size_t* sizes;
  size_t count;
  size_t room;
};

static uint32_t Get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The chunks of [p, end): LIST chunks are entered, strh tells which stream is video, strf is
// its format record, "NNdc" and "NNdb" chunks of the video stream are its frames.
// False when the file ends inside a chunk (or memory runs out).
static int Walk(const unsigned char* p, const unsigned char* end, struct Avi* avi) {
  while (end - p >= 8) {
    const uint32_t size = Get32(p + 4);
    const unsigned char* data = p + 8;
    if (size > (size_t)(end - data)) return 0;  // a chunk cut off: the file ends here
    if ((!memcmp(p, "LIST", 4) || !memcmp(p, "RIFF", 4)) && size >= 4) {
      if (!Walk(data + 4, data + size, avi)) return 0;
    } else if (!memcmp(p, "strh", 4) && size >= 4) {
      if (!memcmp(data, "vids", 4) && avi->stream < 0) avi->stream = avi->streams;
      avi->streams++;
    } else if (!memcmp(p, "strf", 4) && avi->format == NULL && avi->stream == avi->streams - 1) {
      avi->format = data;
      avi->formatSize = size;
    } else if (avi->stream >= 0 && p[0] == '0' + avi->stream / 10 &&
               p[1] == '0' + avi->stream % 10 && p[2] == 'd' && (p[3] == 'c' || p[3] == 'b')) {
      if (avi->count == avi->room) {
        avi->room = avi->room ? 2 * avi->room : 1024;
        avi->frames = realloc(avi->frames, avi->room * sizeof *avi->frames);
        avi->sizes = realloc(avi->sizes, avi->room * sizeof *avi->sizes);
        if (avi->frames == NULL || avi->sizes == NULL) return 0;
      }
      avi->frames[avi->count] = data;
      avi->sizes[avi->count] = size;
      avi->count++;
    }
    p = data + size + (size & 1);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s CAPTURE.avi PICTURES.yuy2\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL || fseek(in, 0, SEEK_END) != 0) {
    perror(argv[1]);
    return 1;
  }
  const long length = ftell(in);
  unsigned char* file = length > 0 ? malloc((size_t)length) : NULL;
  rewind(in);
  if (file == NULL || fread(file, 1, (size_t)length, in) != (size_t)length) {
    fprintf(stderr, "%s: cannot read it\n", argv[1]);
    return 1;
  }
  fclose(in);
  struct Avi avi = {NULL, 0, -1, 0, NULL, NULL, 0, 0};
  if (!Walk(file, file + length, &avi)) {
    fprintf(stderr, "%s: warning: the file ends inside a chunk; its frames up to there follow\n",
            argv[1]);
  }

  // The decoder for the stream its format record describes, and the YUY2 output.
  Drkplay1Stream stream;
  Drkplay1Decoder* decoder = NULL;
  Drkplay1OutputFormat yuy2;
  char message[256] = "";
  if (avi.format == NULL ||
      drkplay1_stream_from_record(avi.format, avi.formatSize, &stream) != DRKPLAY1_OK) {
    fprintf(stderr, "%s: no video format record\n", argv[1]);
    return 1;
  }
  if (drkplay1_decoder_open(&stream, &decoder, message, sizeof message) != DRKPLAY1_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], message);
    return 1;
  }
  if (drkplay1_output_format_find(DRKPLAY1_FOURCC_YUY2, 16, &yuy2) != DRKPLAY1_OK ||
      drkplay1_decoder_set_output(decoder, &yuy2, 0, 0) != DRKPLAY1_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], drkplay1_decoder_message(decoder));
    return 1;
  }
  Drkplay1Layout layout;
  drkplay1_decoder_layout(decoder, &layout);
  const Drkplay1Plane* plane = &layout.planes[0];

  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) {
    perror(argv[2]);
    return 1;
  }
  // The decoder's own buffer holds the last picture drawn; its rows start at the top or at the
  // bottom, as the decoder said when it drew it.
  int topRowFirst = 1;
  for (size_t f = 0; f < avi.count; ++f) {
    Drkplay1Picture picture = {{NULL}, {0}};
    Drkplay1FrameInfo info;
    if (drkplay1_decode(decoder, avi.frames[f], avi.sizes[f], &picture, &info) != DRKPLAY1_OK) {
      fprintf(stderr, "%s: frame %zu: %s\n", argv[1], f, drkplay1_decoder_message(decoder));
      return 1;
    }
    if (info.drawn) topRowFirst = info.top_row_first == 1;
    for (uint32_t r = 0; r < plane->rows; ++r) {
      const uint32_t row = topRowFirst ? r : plane->rows - 1 - r;
      fwrite(picture.data[0] + (ptrdiff_t)row * picture.stride[0], 1, plane->row_bytes, out);
    }
  }
  drkplay1_decoder_close(decoder);
  free(avi.frames);
  free(avi.sizes);
  free(file);
  if (fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  fprintf(stderr, "%s: %zu frames of %u x %u, decoded at the %s level\n", argv[1], avi.count,
          layout.width, layout.height, drkplay1_cpu_level_name(drkplay1_cpu_level()));
  return 0;
}
