# SPDX-License-Identifier: BSD-2-Clause
# Checks the include direction of the layers. The codec: platform <- decode, convert, palette,
# overlay <- formats, pipeline <- driver <- api (the public interface, include/drkplay1/drkplay1.h).
# A codec file includes headers of its own layer and the layers below it, and the public header.
# Around the codec:
# - media/ (the files around the codec) includes media/ and the public header only;
# - every program folder (tools, gst, vlc, and any other top-level folder that is none of the
#   codec's, media, include, encode, fuzz, bench or tests: a later player plugin is one) includes
#   its own files, media/, encode/ (the encoder library), the tests' shared checks and the public
#   header only, so no program includes a codec internal or another program;
# - fuzz/ and bench/ may test the codec's internals, media/ and the tests' support, but include
#   no program and not each other;
# - include/ holds the public header alone: it includes no project header but its own.
# Run as: cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_policy(VERSION 3.25)
set(rank_platform 0)
set(rank_decode 1)
set(rank_convert 1)
set(rank_palette 1)
set(rank_overlay 1)
set(rank_formats 2)
set(rank_pipeline 2)
set(rank_driver 3)
set(rank_api 4)
set(codec platform decode convert palette overlay formats pipeline driver api)
# Top-level folders that are neither the codec nor a program.
set(not_programs ${codec} media include encode fuzz bench tests cmake data debian docs packaging
    scripts build .git .ci)
set(public drkplay1)

file(GLOB tops RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(programs "")
foreach(top IN LISTS tops)
  if(IS_DIRECTORY ${SOURCE_DIR}/${top} AND NOT top IN_LIST not_programs)
    list(APPEND programs ${top})
  endif()
endforeach()

# The project's folders; a quoted include of any other folder is an outside library's.
set(known ${codec} ${programs} tools gst media include encode fuzz bench tests host ${public})

# Whether a file of `layer` may include a header under `target`/: the answer in `allowed`.
function(may_include layer target allowed)
  set(ok FALSE)
  if(target STREQUAL public OR NOT target IN_LIST known)
    set(ok TRUE)
  elseif(layer IN_LIST codec)
    if(target IN_LIST codec AND NOT rank_${target} GREATER rank_${layer})
      set(ok TRUE)
    endif()
  elseif(layer STREQUAL "media")
    if(target STREQUAL "media")
      set(ok TRUE)
    endif()
  elseif(layer STREQUAL "include")
    set(ok FALSE)
  elseif(layer STREQUAL "fuzz" OR layer STREQUAL "bench")
    if(target STREQUAL layer OR target IN_LIST codec OR target STREQUAL "media" OR
       target STREQUAL "encode" OR target STREQUAL "tests")
      set(ok TRUE)
    endif()
  else()
    # A program (its fuzz targets may share the tests' checks).
    if(target STREQUAL layer OR target STREQUAL "media" OR target STREQUAL "encode" OR
       target STREQUAL "tests")
      set(ok TRUE)
    endif()
  endif()
  set(${allowed} ${ok} PARENT_SCOPE)
endfunction()

set(faults "")
foreach(layer IN LISTS codec programs ITEMS media include fuzz bench)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.c ${SOURCE_DIR}/${layer}/*.inc)
  foreach(file IN LISTS files)
    # Quoted and angle-bracket includes alike: <decode/frame_header.h> is the codec's header too.
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_.-]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_.-]+)/.*" "\\1" target
             "${line}")
      may_include(${layer} ${target} allowed)
      if(NOT allowed)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND faults "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "headers included from a higher layer, from another program, or of the "
                      "codec's internals outside it:\n  ${text}")
endif()
message(STATUS "every include points down the layers")
