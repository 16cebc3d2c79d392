# SPDX-License-Identifier: BSD-2-Clause
# Puts the Windows release into one zip: the installer information file, both DLLs under the names
# the .inf copies them from, the settings example, a short README and the licence (LICENSE.txt), in
# a folder named after the release. Text files get Windows line ends.
#   cmake -DDLL32=... -DDLL64=... -DVERSION=1.2.0 -DOUT=DrkPlay1-1.2.0.zip -P make_zip.cmake
foreach(var DLL32 DLL64 VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_zip.cmake: ${var} is not set")
  endif()
endforeach()
foreach(dll "${DLL32}" "${DLL64}")
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "make_zip.cmake: ${dll} is missing (build the win32 and win64 presets)")
  endif()
endforeach()

get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
get_filename_component(out "${OUT}" ABSOLUTE)
get_filename_component(outDir "${out}" DIRECTORY)
set(name "DrkPlay1-${VERSION}")
set(stage "${outDir}/zip-stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/${name}")

function(copy_text source target)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${stage}/${name}/${target}" "${text}")
endfunction()

copy_text("${here}/DrkPlay1.inf" DrkPlay1.inf)
copy_text("${here}/settings-example.reg" settings-example.reg)
copy_text("${here}/README.txt" README.txt)
copy_text("${here}/../LICENSE" LICENSE.txt)
file(COPY_FILE "${DLL32}" "${stage}/${name}/DrkPlay1_x86.dll")
file(COPY_FILE "${DLL64}" "${stage}/${name}/DrkPlay1_x64.dll")

file(REMOVE "${out}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${out}" --format=zip "${name}"
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_zip.cmake: could not write ${out}")
endif()
file(REMOVE_RECURSE "${stage}")
