// SPDX-License-Identifier: BSD-2-Clause
// The drkplay commands, each run from the options its command line gave. Every command answers
// the process exit status: 0 success, kExitFile for a file or format error, kExitUsage for a
// usage error.
#pragma once

#include <string>
#include <vector>

namespace drk::tool {

inline constexpr int kMaxThreads = 64;

// The number of processors the process may use, at most 16.
int DefaultThreads();

// What every command takes.
struct CommonOptions {
  std::string registry;      // a .reg file with the codec's settings
  bool quiet = false;        // no progress line or summary
  bool overwrite = false;    // -y: replace existing outputs
  bool noOverwrite = false;  // -n: never replace an existing output
  bool verbose = false;      // convert -v: FFmpeg's own log lines too
};

struct InfoOptions {
  CommonOptions common;
  std::string input;
  bool json = false;
};

struct ConvertOptions {
  CommonOptions common;
  std::vector<std::string> inputs;  // as the command line gives them
  std::string input;                // the one converted
  std::string output;
  std::string container;  // y4m, avi, mkv, nut, mp4, mov or wav; empty: as the output's name says
  std::string format;
  std::string size;
  std::string frames;
  std::string start;        // --start: a time, as ffmpeg's -ss takes it
  std::string duration;     // --duration: a time, as ffmpeg's -t takes it
  std::string streamFlags;  // hexadecimal; empty: the file's, with what the frames need added
  std::string fieldOrder;   // tff, bff or progressive; empty: what the split fields say
  std::string aspect;       // the display aspect, W:H; empty: the capture size's standard one
  std::string deinterlace;  // frame or field; empty: the fields are kept
  bool noAudio = false;     // leave the sound out
  std::string codec;        // .mkv, .mp4 and .mov: the FFmpeg video encoder
  int crf = -1;             // the encoder's constant rate factor, -1 its default
  int threads = DefaultThreads();
  int jobs = 0;          // several inputs: the files converted at once; 0: chosen from --threads
  int pngLevel = 1;      // zlib level of PNG frames: fast, most of the size gain of the slow levels
  std::string framemd5;  // --framemd5: the frame hashes file; empty for none
};

struct RepairOptions {
  CommonOptions common;
  std::string input;
  std::string output;
  std::string streamFlags;  // hexadecimal; empty: inferred from the frames
  // How the picture was stored, as the user sees it in a frame of the copy: coded rows top row
  // first (0x40 set) or bottom row first (0x40 clear), mirrored (0x20) or not.
  bool topDown = false;
  bool bottomUp = false;
  bool mirror = false;
  bool noMirror = false;
  std::string fieldOrder;  // tff, bff or progressive: written into the vprp chunk
  std::string aspect;      // W:H: the display aspect written into the vprp chunk
};

struct EncodeCommand {
  CommonOptions common;
  std::string input;
  std::string output;
  int precision = 7;
  bool split = false;
  bool packed411 = false;
  bool yuy2 = false;
  bool mirror = false;
  bool topDown = false;
  std::string fieldOrder;  // tff, bff or progressive: written into a vprp chunk
  std::string aspect;      // W:H: the display aspect written into a vprp chunk
  std::string audio;       // a WAV file interleaved as the capture's sound
  bool demo = false;
  std::string demoSize = "320x240";
  int demoFrames = 50;
};

// drkplay thumbnail: a PNG of one picture, for file managers.
struct ThumbnailOptions {
  CommonOptions common;
  std::string input;
  std::string output;
  int size = 128;  // the longer side in pixels
};

int RunInfo(const InfoOptions& options);
int RunConvert(const ConvertOptions& options);
// The usage errors of the options of RunConvert, before any file is read: 0 or kExitUsage.
int CheckConvertOptions(const ConvertOptions& options);
// convert with every input given: one input to one output by RunConvert, or several (or one to an
// output folder) each to its name in the folder or the %s pattern, with one progress line and a
// summary.
int RunConvertFiles(ConvertOptions options);
int RunEncode(const EncodeCommand& command);
int RunRepair(const RepairOptions& options);
int RunThumbnail(const ThumbnailOptions& options);

}  // namespace drk::tool
