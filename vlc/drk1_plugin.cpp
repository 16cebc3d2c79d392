// SPDX-License-Identifier: BSD-2-Clause
//
// libdrk1_plugin.so: the module descriptor of the VLC plugin that plays DRK1 captures.
#include "vlc/drk1_vlc.h"

#include <vlc_plugin.h>

namespace {

const char* const kChromas[] = {"YUY2", "I420"};
const char* const kChromaNames[] = {"YUY2 (4:2:2, the codec's own)", "I420 (4:2:0)"};

}  // namespace

vlc_module_begin() set_shortname("DRK1") set_description("DRK1 capture decoder (libdrkplay1)")
    set_category(CAT_INPUT) set_subcategory(SUBCAT_INPUT_VCODEC) set_capability(
        "video decoder",
        drk::vlc::kDecoderScore) set_callbacks(drk::vlc::OpenDecoder,
                                               drk::vlc::CloseDecoder) add_shortcut("drk1")
        add_string("drk1-chroma", "YUY2", "Picture format",
                   "The format the codec decodes the pictures into: YUY2 keeps the capture's 4:2:2 "
                   "chroma, I420 is what most video outputs and encoders take",
                   false) change_string_list(kChromas, kChromaNames)
            add_loadfile(
                "drk1-settings", nullptr, "Codec settings file",
                "A registry export (.reg) holding the codec's settings (MicrosoftYUY2, Split3D); "
                "none: the file DRKPLAY_REGISTRY names",
                false)

                add_submodule() set_shortname("DRK1 AVI")
                    set_description("DRK1 AVI demuxer (libdrkplay1)")
                        set_subcategory(SUBCAT_INPUT_DEMUX)
                            set_capability("demux", drk::vlc::kDemuxScore)
                                set_callbacks(drk::vlc::OpenDemux, drk::vlc::CloseDemux)
    // VLC tries the modules named after a file's extension first, by score: the "avi" name puts
    // this demuxer before VLC's own for .avi files, and it refuses all but DRK1 AVIs.
    add_shortcut("drk1avi", "avi") vlc_module_end()
