// SPDX-License-Identifier: BSD-2-Clause
// Where an archive copy came from, as container tags of Matroska and QuickTime outputs: the
// capture's name, size and MD5, drkplay's version and the settings that shaped the pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/drkplay/sinks.h"

namespace drk::tool {

using Tags = std::vector<std::pair<std::string, std::string>>;

// What is told of the capture.
struct SourceFacts {
  std::string name;  // its file name, without the folder
  std::uint64_t size = 0;
  std::string md5;  // of the whole file, in hexadecimal
};

// Whether the container of `kind` carries the tags (Matroska and QuickTime).
bool CarriesProvenance(SinkKind kind);
// The facts of the capture at `path`, read through `file` (the one it was opened as). False with
// `error` when it cannot be read.
bool ReadSourceFacts(const std::string& path, std::FILE* file, SourceFacts* facts,
                     std::string* error);
// The tags, in the names the container's users expect: Matroska's upper-case names
// (SOURCE_FILE, SOURCE_SIZE, SOURCE_MD5, ENCODER_SETTINGS, DRKPLAY_VERSION), QuickTime's
// reverse-DNS metadata keys (org.drkplay.source.file ... , com.apple.quicktime.software).
// `settings` is what shaped the pictures, as convert's options ("--format yuy2 --size 720x576").
Tags ProvenanceTags(SinkKind kind, const SourceFacts& facts, const std::string& settings);

}  // namespace drk::tool
