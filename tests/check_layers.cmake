# Checks the include direction of the layers. The codec: platform <- decode, convert, palette,
# overlay <- formats, pipeline <- driver. The programs that use it (tools, gst, fuzz, bench) sit on
# media (the files around the codec) and host (the codec loaded and driven), which sit on the
# codec: media <- host <- programs. No file includes a header of a layer above its own, and no
# program includes another's.
# Run as: cmake -DSOURCE_DIR=... -P check_layers.cmake
set(rank_platform 0)
set(rank_decode 1)
set(rank_convert 1)
set(rank_palette 1)
set(rank_overlay 1)
set(rank_formats 2)
set(rank_pipeline 2)
set(rank_driver 3)
set(rank_media 4)
set(rank_host 5)
set(programs tools gst fuzz bench)
foreach(program IN LISTS programs)
  set(rank_${program} 6)
endforeach()
set(layers platform decode convert palette overlay formats pipeline driver media host ${programs})
set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.inc)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
      if(NOT DEFINED rank_${target} OR target STREQUAL layer)
        continue()
      endif()
      # A program's own rank is shared by every program: one including another is as wrong as
      # an include upwards.
      list(FIND programs ${target} program)
      if(rank_${target} GREATER rank_${layer} OR program GREATER -1)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND faults "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "headers included from a higher layer or another program:\n  ${text}")
endif()
message(STATUS "every include points down the layers")
