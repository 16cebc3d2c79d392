# SPDX-License-Identifier: BSD-2-Clause
# The layers check against small trees under WORK_DIR, one include planted in each: it must fail
# on every include that runs up the layers or from one program into another, naming the file, and
# pass the includes that point down.
# Run as: cmake -DCHECKER=.../check_layers.cmake -DWORK_DIR=... -P check_layers_test.cmake
set(cases
    # file | the header it includes | what the check must say
    "gst/planted.cpp|tools/drkplay/common.h|fault"
    "tools/drkplay/planted.cpp|gst/gstdrk1dec.h|fault"
    "fuzz/planted.cpp|bench/bench_frames.h|fault"
    "bench/planted.cpp|tools/drkplay/sinks.h|fault"
    "media/planted.cpp|gst/drk1dec_private.h|fault"
    "pipeline/planted.cpp|media/pixels.h|fault"
    "decode/planted.cpp|pipeline/render.h|fault"
    # The codec's internals stay inside it: programs and media/ have the public header only.
    "gst/planted.cpp|decode/frame_header.h|fault"
    "gst/planted.cpp|api/api_internal.h|fault"
    "tools/drkplay/planted.cpp|formats/pictures.h|fault"
    "tools/drkplay/planted.h|platform/abi_records.h|fault"
    "media/planted.cpp|decode/frame_header.h|fault"
    "media/planted.h|driver/settings_readers.h|fault"
    "vlc/planted.cpp|pipeline/settings.h|fault"
    "vlc/planted.cpp|gst/drk1dec_private.h|fault"
    "vlc/planted.cpp|decode/frame_header.h|fault"
    "vlc/planted.h|formats/pictures.h|fault"
    "vlc/planted.cpp|tools/drkplay/common.h|fault"
    "include/drkplay1/planted.h|formats/pictures.h|fault"
    # The public interface sits on the driver, not the other way round.
    "driver/planted.cpp|api/api_internal.h|fault"
    "api/planted.cpp|media/pixels.h|fault"
    "api/planted.cpp|driver/instance.h|clean"
    "gst/planted.cpp|drkplay1/drkplay1.h|clean"
    "gst/planted.cpp|media/pixels.h|clean"
    "vlc/planted.cpp|drkplay1/drkplay1.h|clean"
    "vlc/planted.c|media/pixels.h|clean"
    "media/planted.cpp|drkplay1/drkplay1.h|clean"
    "tools/drkplay/planted.cpp|tools/drkplay/common.h|clean"
    "tools/drkplay/planted.cpp|encode/encoder.h|clean"
    "tools/drkplay/planted.cpp|tests/tools/repair_property.h|clean"
    "bench/planted.cpp|driver/dispatch.h|clean"
    "fuzz/planted.cpp|media/avi.h|clean"
    "bench/planted.cpp|tests/support/random_bytes.h|clean"
    "media/planted.cpp|libyuv/convert.h|clean")
# The same checks on includes in angle brackets: file | header | what the check must say.
set(bracketed
    "gst/planted.cpp|decode/frame_header.h|fault"
    "vlc/planted.c|formats/pictures.h|fault"
    "gst/planted.cpp|gst/video/video.h|clean"
    "tools/drkplay/planted.cpp|libavformat/avformat.h|clean"
    "examples/planted.c|drkplay1/drkplay1.h|clean")
set(failures "")
set(index 0)
foreach(form IN ITEMS quoted bracketed)
  if(form STREQUAL "quoted")
    set(list ${cases})
  else()
    set(list ${bracketed})
  endif()
  foreach(case IN LISTS list)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    if(form STREQUAL "quoted")
      set(line "#include \"${header}\"")
    else()
      set(line "#include <${header}>")
    endif()
    math(EXPR index "${index} + 1")
    set(tree ${WORK_DIR}/tree${index})
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/${file} "${line}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECKER}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${file}: ${line}" named)
    if(expected STREQUAL "fault" AND (result EQUAL 0 OR named EQUAL -1))
      list(APPEND failures "${file} with ${line} passes the check:\n${output}")
    elseif(expected STREQUAL "clean" AND NOT result EQUAL 0)
      list(APPEND failures "${file} with ${line} fails the check:\n${output}")
    endif()
    file(REMOVE_RECURSE ${tree})
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
