// SPDX-License-Identifier: BSD-2-Clause
// drkplay: converts DRK1 captures for Linux users. `info` describes a capture, `convert` decodes it
// through the codec library (libdrkplay1.so, driven as a video compression manager drives it) into
// YUV4MPEG2, uncompressed AVI or PNG frames, and `encode` writes DRK1 AVIs with the encoder
// library. This file is the command line; each command lives in its own file.
//
// Exit status: 0 success (a truncated input's whole frames converted, with a warning), 1 a file or
// format error (including other damage to the input, whose usable frames are still converted, and
// an output refused: the input itself, or an existing file not to be overwritten), 2 a usage
// error, 3 the output's reader (a pipe) closed it before the end, 128 + N after signal N (SIGINT
// 130, SIGTERM 143, SIGHUP 129). Every error is one line naming the file and the problem; a closed
// pipe ends the run quietly.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "media/partial_outputs.h"
#include "media/pixels.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/report.h"
#include "tools/drkplay/verify.h"

namespace drk::tool {

using media::NamedOutput;
using media::NamedOutputs;
using media::OutputsComplete;
using media::RemoveOutputsOnSignals;
namespace {

// The options every command takes; -q, -y and -n where the command writes an output.
void AddCommonOptions(CLI::App* command, CommonOptions* common, bool writes) {
  // For a command that writes nothing, such as info, this block is skipped, so -q, -y and -n are
  // unknown options there and end the run as a usage error.
  if (writes) {
    command->add_flag("-q,--quiet", common->quiet, "No progress line or summary");
    auto* yes = command->add_flag("-y,--overwrite", common->overwrite,
                                  "Overwrite an existing output without asking");
    auto* no = command->add_flag("-n,--no-overwrite", common->noOverwrite,
                                 "Never overwrite an existing output (without -y or -n drkplay "
                                 "asks on a terminal and refuses elsewhere)");
    // CLI11 makes an exclusion mutual, so this one call refuses the pair in either order and a
    // parsed command line never sets both fields.
    yes->excludes(no);
  }
  command->add_option("--registry", common->registry, "A .reg file with the codec's settings");
}

// --field-order: tff, bff or progressive, as `help` says of the command.
void AddFieldOrder(CLI::App* command, std::string* fieldOrder, const char* help) {
  // The match is exact and case-sensitive: "tff" passes, "TFF" is a usage error. An omitted option
  // leaves the string empty, which RunRepair, for one, reads as "not given".
  command->add_option("--field-order", *fieldOrder, help)
      ->check(CLI::IsMember({"tff", "bff", "progressive"}));
}

// Like the other Add functions, this only declares options. CLI11 keeps references to the fields
// of `o` and fills them during parse, so the struct must still be alive then. The returned pointer
// belongs to `app`; main tests it after parsing to see whether the command was named.
CLI::App* AddInfo(CLI::App& app, InfoOptions* o) {
  CLI::App* info = app.add_subcommand("info", "Describe the video stream of a DRK1 AVI");
  info->add_option("FILE", o->input, "The AVI file")->required();
  info->add_flag("--json", o->json, "Print JSON for scripts");
  AddCommonOptions(info, &o->common, false);
  return info;
}

// Free-form values (size, aspect, times, stream flags) are kept as the user's text here, and the
// parser checks only closed sets and number ranges. What depends on several options together, such
// as the kind of output against the number of inputs, is left to the command.
CLI::App* AddConvert(CLI::App& app, ConvertOptions* o) {
  CLI::App* conv = app.add_subcommand("convert", "Decode a DRK1 AVI through the codec");
  // The field is a list, so every free word on the command line becomes another input; required()
  // asks for at least one.
  conv->add_option("FILE", o->inputs, "The AVI file, or several")->required();
  conv->add_option("-o,--output", o->output,
                   "OUT.y4m, OUT.avi, OUT.mkv, OUT.nut, OUT.mp4, OUT.mov, a pattern such as "
                   "frame%05d.png, OUT.wav for the sound alone, or - for YUV4MPEG2 on standard "
                   "output (--container chooses another); for several inputs a FOLDER/ (each "
                   "NAME.avi to FOLDER/NAME.mkv) or a pattern such as 'archive/%s.mkv' (%s: the "
                   "input's name without its extension)")
      ->required();
  // Not -f, as ffmpeg names it: --format is the pixel format here.
  conv->add_option("--container", o->container,
                   "y4m, avi, mkv, nut, mp4, mov or wav: the container, whatever the output's "
                   "name (-o - --container mkv: Matroska with the sound on standard output)")
      ->check(CLI::IsMember({"y4m", "avi", "mkv", "nut", "mp4", "mov", "wav"}));
  // The accepted names come from the same table that defines the formats, so a format added to
  // NamedOutputs() is accepted here without another edit. The validator keeps its own copy of the
  // list, which may therefore be a local variable.
  std::vector<std::string> names;
  for (const NamedOutput& f : NamedOutputs()) names.emplace_back(f.name);
  conv->add_option("--format", o->format,
                   "Output format (default: the codec's proposal for a 24-bit screen; yuy2 for "
                   "YUV4MPEG2)")
      ->check(CLI::IsMember(names));
  conv->add_option("--size", o->size,
                   "WIDTHxHEIGHT of the output, smaller or larger (an interlaced picture is scaled "
                   "field by field)");
  AddFieldOrder(conv, &o->fieldOrder,
                "tff, bff or progressive: how the pictures are tagged (default: from the split "
                "fields of the stream; untagged without them)");
  conv->add_option(
      "--aspect", o->aspect,
      "W:H (4:3, 16:9) or a decimal: the display aspect of the output (default: 4:3 "
      "of the active picture for 720 or 704 x 576 and x 480, square pixels otherwise)");
  // The braces give the value of the bare flag: --deinterlace stores "frame". Another value needs
  // the equals sign, because a flag does not take the next word: in "--deinterlace field a.avi"
  // the word "field" would be read as an input file, and the mode would stay "frame".
  conv->add_flag("--deinterlace{frame}", o->deinterlace,
                 "Deinterlace with bwdif: one picture a frame, or with --deinterlace=field one a "
                 "field (twice the frame rate)")
      ->check(CLI::IsMember({"frame", "field"}));
  // Both ends count: 0-0, the range that RunRepair's advice suggests, is the first frame alone.
  auto* frames = conv->add_option("--frames", o->frames, "A-B: decode frames A to B only (from 0)");
  auto* start = conv->add_option("--start", o->start,
                                 "TIME: begin at the first frame at or after TIME (seconds such as "
                                 "2.5, or [HH:]MM:SS[.frac], as ffmpeg's -ss)");
  auto* duration = conv->add_option(
      "--duration", o->duration,
      "TIME: the frames that begin within TIME of the start (as ffmpeg's -t); the sound is cut to "
      "the same frames");
  // A range is given either in frame numbers or in times, as the two could contradict each other.
  // --start and --duration do not exclude each other, so they can be combined.
  frames->excludes(start)->excludes(duration);
  conv->add_option("--threads", o->threads,
                   "Frames decoded at once, each thread with its own codec instance (default: the "
                   "processors this process may use, at most 16; the encoder gets as many)");
  // The range check includes both ends, so --jobs 0 is refused by the parser and never reaches
  // RunConvertFiles.
  conv->add_option("--jobs", o->jobs,
                   "N: with several inputs, the files converted at once, --threads shared between "
                   "them (default: half the threads, at most 4)")
      ->check(CLI::Range(1, kMaxThreads));
  conv->add_option("--png-level", o->pngLevel, "zlib level of PNG frames, 0 to 9 (default 1)");
  conv->add_option("--framemd5", o->framemd5,
                   "FILE: the MD5 of every picture (as it goes to the encoder) and sound packet, "
                   "in ffmpeg's framemd5 form (.mkv, .mp4 and .mov outputs)");
  conv->add_option("--stream-flags", o->streamFlags,
                   "HEX: decode as if the format record held these DRK1 stream flags");
  conv->add_flag("--no-audio", o->noAudio, "Leave the sound out");
  conv->add_option("--codec", o->codec,
                   "NAME: the FFmpeg video encoder for .mkv, .mp4 or .mov (default ffv1 for .mkv, "
                   "libx264 for .mp4, prores_ks 422 HQ for .mov)");
  conv->add_option("--crf", o->crf, "The encoder's constant rate factor (.mp4 default 18)")
      ->check(CLI::Range(0, 63));
  AddCommonOptions(conv, &o->common, true);
  conv->add_flag("-v,--verbose", o->common.verbose,
                 "Show FFmpeg's own log lines too, as drkplay's (-q silences them)");
  return conv;
}

CLI::App* AddEncode(CLI::App& app, EncodeCommand* o) {
  CLI::App* enc = app.add_subcommand("encode", "Write a DRK1 AVI from YUV4MPEG2 4:2:2 or YUY2 AVI");
  enc->add_option("IN", o->input, "IN.y4m (C422), - for standard input, or a YUY2 .avi")
      ->required();
  enc->add_option("-o,--output", o->output, "OUT.avi")->required();
  enc->add_option("--precision", o->precision, "Coded frames at precision 5, 6 or 7")
      ->check(CLI::IsMember({5, 6, 7}));
  // Each flag selects a different payload for the whole stream, so the two are made exclusive
  // below.
  auto* packed = enc->add_flag("--packed411", o->packed411, "Packed 4:1:1 payloads");
  auto* yuy2 = enc->add_flag("--yuy2", o->yuy2, "Uncoded YUY2 payloads");
  packed->excludes(yuy2);
  enc->add_flag("--split", o->split, "Send each picture as two fields");
  enc->add_flag("--mirror", o->mirror, "Mark the stream to be shown mirrored");
  enc->add_flag("--top-down", o->topDown,
                "Mark coded rows to be written in decode order (flag 0x40)");
  AddFieldOrder(enc, &o->fieldOrder,
                "tff, bff or progressive: the field order written into a vprp chunk (default: "
                "none; the split fields say it)");
  enc->add_option("--aspect", o->aspect,
                  "W:H (4:3, 16:9) or a decimal: the display aspect written into a vprp chunk "
                  "(default: none)");
  enc->add_option("--audio", o->audio, "FILE.wav: a sound track to interleave with the video");
  // An empty group name keeps an option out of the help text while the parser still accepts it, so
  // these three work but are not listed.
  enc->add_flag("--demo", o->demo, "")->group("");
  enc->add_option("--demo-size", o->demoSize, "")->group("");
  enc->add_option("--demo-frames", o->demoFrames, "")->group("");
  AddCommonOptions(enc, &o->common, true);
  return enc;
}

// Orientation can be told in two ways, as whole stream flags in hexadecimal or as single facts the
// user saw on screen. RunRepair applies the single facts to the flags it infers from the frames,
// and the exclusions below keep the two ways apart.
CLI::App* AddRepair(CLI::App& app, RepairOptions* o) {
  CLI::App* rep = app.add_subcommand(
      "repair", "Copy a DRK1 AVI with its stream flags set (after a remuxer lost them)");
  rep->add_option("FILE", o->input, "The AVI file")->required();
  // The parser takes any name; RunRepair itself refuses one that does not end in .avi, also as a
  // usage error, before it opens the input.
  rep->add_option("-o,--output", o->output, "OUT.avi")->required();
  // An empty value counts as not given, and the flags are then inferred from the frames.
  auto* flags = rep->add_option("--stream-flags", o->streamFlags,
                                "HEX: the flags to set (default: inferred from the frames)");
  auto* topDown = rep->add_flag("--top-down", o->topDown,
                                "The capture's coded rows are stored top row first: give it when "
                                "a frame of the copy shows upside down");
  // This is not the same as leaving out --top-down: it clears the row order bit even where the
  // frames call for it, while giving neither option keeps the inferred bit. --mirror and
  // --no-mirror treat the mirror bit in the same way.
  auto* bottomUp = rep->add_flag("--bottom-up", o->bottomUp,
                                 "The capture's coded rows are stored bottom row first (the "
                                 "default of a file that lost its flags)");
  auto* mirror = rep->add_flag("--mirror", o->mirror,
                               "The capture is mirrored: give it when a frame of the copy shows "
                               "left and right swapped");
  auto* noMirror = rep->add_flag("--no-mirror", o->noMirror, "The capture is not mirrored");
  topDown->excludes(bottomUp);
  mirror->excludes(noMirror);
  // With --stream-flags, RunRepair takes the number as it stands and does not apply the
  // orientation options, so without this exclusion they would be dropped silently. --top-down with
  // --mirror remains allowed, since they set different bits.
  for (auto* orientation : {topDown, bottomUp, mirror, noMirror}) orientation->excludes(flags);
  // Without this option the file's own order stands. Where neither the file nor split fields state
  // one, RunRepair may measure it with idet and record a clear verdict.
  AddFieldOrder(rep, &o->fieldOrder,
                "tff, bff or progressive: the field order written into the copy's vprp chunk "
                "(default: as the file says)");
  rep->add_option("--aspect", o->aspect,
                  "W:H (4:3, 16:9) or a decimal: the display aspect written into the copy's vprp "
                  "chunk (default: as the file says)");
  AddCommonOptions(rep, &o->common, true);
  return rep;
}

CLI::App* AddReport(CLI::App& app, ReportOptions* o) {
  CLI::App* rep = app.add_subcommand(
      "report", "Write a quality report of a capture: facts, signal graphs, contact sheet");
  rep->add_option("FILE", o->input, "The AVI file")->required();
  rep->add_option("-o,--output", o->output, "REPORT.html (or the JSON file with --json)")
      ->required();
  rep->add_flag("--json", o->json, "Write the figures as JSON in place of the page");
  rep->add_option("--every", o->every,
                  "SECONDS between the contact sheet's pictures (default: about 24 in all)");
  AddCommonOptions(rep, &o->common, true);
  return rep;
}

CLI::App* AddThumbnail(CLI::App& app, ThumbnailOptions* o) {
  CLI::App* thumb = app.add_subcommand(
      "thumbnail",
      "Write a PNG of one picture of a DRK1 AVI, upright and scaled, for file managers");
  thumb->add_option("FILE", o->input, "The AVI file")->required();
  thumb->add_option("-o,--output", o->output, "OUT.png, or - for standard output")->required();
  // Only the longer side is given; the other follows from the display aspect. At 4:3 the default
  // 128 gives a picture of 128 x 96. Both limits are themselves allowed, and 4097 is a usage
  // error.
  thumb
      ->add_option("-s,--size", o->size,
                   "N: the longer side in pixels, at the display aspect (default 128; a smaller "
                   "picture is not enlarged)")
      ->check(CLI::Range(1, 4096));
  AddCommonOptions(thumb, &o->common, true);
  return thumb;
}

}  // namespace
}  // namespace drk::tool

int main(int argc, char** argv) {
  using namespace drk::tool;
  // This comes before parsing and before any command runs, so that no output can be opened while
  // the signals still have their default effect.
  RemoveOutputsOnSignals();
  CLI::App app{"drkplay: converts DRK1 captures (AVI in and out) through the DrkPlay1 codec"};
  app.set_version_flag("--version", std::string("drkplay ") + DRKPLAY_VERSION);
  // Exactly one command must be named. The chain of tests further down relies on this: its last
  // branch runs repair without testing for it.
  app.require_subcommand(1, 1);
  // Errors inside a subcommand also pass through this, since app.exit below is called on the
  // top-level app. A missing input, for instance, prints "drkplay: FILE is required (see --help)".
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("drkplay: ") + e.what() + " (see --help)\n";
  });
  // These structs hold what the parser writes, so they are declared here, where they outlive both
  // app.parse and the command that reads them.
  InfoOptions info;
  ConvertOptions convert;
  EncodeCommand encode;
  RepairOptions repair;
  ReportOptions report;
  ThumbnailOptions thumbnail;
  CLI::App* infoCommand = AddInfo(app, &info);
  CLI::App* convertCommand = AddConvert(app, &convert);
  CLI::App* encodeCommand = AddEncode(app, &encode);
  // The pointer is not kept because repair is the fallback of the chain below. A new command needs
  // its own test before that fallback, or naming it would run repair with empty options.
  AddRepair(app, &repair);
  VerifyOptions verify;
  CLI::App* verifyCommand = AddVerify(app, &verify);
  CLI::App* reportCommand = AddReport(app, &report);
  CLI::App* thumbnailCommand = AddThumbnail(app, &thumbnail);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive as exceptions; app.exit prints their text and returns 0.
    // For real errors it returns CLI11's own codes, such as 106 for a missing required option, and
    // these are all folded into the one usage status.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  int status = 0;
  if (*infoCommand) {
    status = RunInfo(info);
  } else if (*convertCommand) {
    status = RunConvertFiles(convert);
  } else if (*verifyCommand) {
    status = RunVerify(verify);
  } else if (*encodeCommand) {
    status = RunEncode(encode);
  } else if (*reportCommand) {
    status = RunReport(report);
  } else if (*thumbnailCommand) {
    status = RunThumbnail(thumbnail);
  } else {
    status = RunRepair(repair);
  }
  // What was written stays, even after an error that stopped a command part way (a command that
  // fails to write has removed its outputs itself).
  OutputsComplete();
  // Only a failed run is reclassified: a command that returned 0 keeps its 0, while one that
  // failed with the reader gone returns the closed-output status in place of its own.
  if (status != 0 && drk::media::OutputReaderGone()) return kExitOutputClosed;
  return status;
}
