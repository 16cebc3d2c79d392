# SPDX-License-Identifier: BSD-2-Clause
# Turns docs/drkplay.md into the manual page drkplay.1 with go-md2man, the title line given the
# program's version and the build's date (SOURCE_DATE_EPOCH when set).
# Run as: cmake -DGO_MD2MAN=... -DSOURCE=docs/drkplay.md -DOUTPUT=drkplay.1 -DVERSION=... -P man_page.cmake
file(READ ${SOURCE} text)
string(TIMESTAMP date "%Y-%m-%d" UTC)
string(REGEX REPLACE "^% DRKPLAY 1 [^\n]*" "% DRKPLAY 1 \"${date}\" \"DrkPlay1 ${VERSION}\" \"User Commands\""
       text "${text}")
get_filename_component(dir ${OUTPUT} DIRECTORY)
set(titled ${dir}/drkplay.1.md)
file(WRITE ${titled} "${text}")
execute_process(COMMAND ${GO_MD2MAN} -in ${titled} -out ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "go-md2man failed on ${SOURCE}: ${status}")
endif()
