# SPDX-License-Identifier: BSD-2-Clause
# drk_system_install_dir(VAR MODULE PKG_VARIABLE DEFAULT COMPONENT comp)
#
# Folders other packages own (GStreamer's plugin folder, bash-completion's completion folder) are
# chosen when `cmake --install` runs, for the prefix it is given: the folder the module's pkg-config
# file names (its PKG_VARIABLE) when the prefix is that module's own, else DEFAULT (relative, under
# the prefix). The install step then holds, in the variable VAR, that folder relative to the prefix:
# use it as `DESTINATION "\${VAR}"` after this call, in the same folder and component. pkg-config
# is asked again at install time; its configure-time answer stands in when it is missing then.
find_package(PkgConfig REQUIRED)

function(drk_system_install_dir var module pkg_variable default)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "COMPONENT" "")
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=prefix ${module}
                  OUTPUT_VARIABLE module_prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=${pkg_variable} ${module}
                  OUTPUT_VARIABLE module_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  install(CODE "
    set(drk_prefix \"${module_prefix}\")
    set(drk_dir \"${module_dir}\")
    execute_process(COMMAND \"${PKG_CONFIG_EXECUTABLE}\" --variable=prefix ${module}
                    OUTPUT_VARIABLE drk_now_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE drk_rc1 ERROR_QUIET)
    execute_process(COMMAND \"${PKG_CONFIG_EXECUTABLE}\" --variable=${pkg_variable} ${module}
                    OUTPUT_VARIABLE drk_now_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE drk_rc2 ERROR_QUIET)
    if(drk_rc1 EQUAL 0 AND drk_rc2 EQUAL 0 AND drk_now_dir)
      set(drk_prefix \"\${drk_now_prefix}\")
      set(drk_dir \"\${drk_now_dir}\")
    endif()
    cmake_path(SET drk_install_prefix NORMALIZE \"\${CMAKE_INSTALL_PREFIX}/\")
    cmake_path(SET drk_prefix NORMALIZE \"\${drk_prefix}/\")
    cmake_path(SET drk_dir NORMALIZE \"\${drk_dir}\")
    set(${var} \"${default}\")
    if(drk_dir AND drk_prefix STREQUAL drk_install_prefix)
      cmake_path(IS_PREFIX drk_prefix \"\${drk_dir}\" drk_under)
      if(drk_under)
        cmake_path(RELATIVE_PATH drk_dir BASE_DIRECTORY \"\${drk_prefix}\" OUTPUT_VARIABLE ${var})
      endif()
    endif()
  " COMPONENT ${arg_COMPONENT})
endfunction()
