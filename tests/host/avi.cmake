# Host test of the AVI route: Wine's avifil32 decodes a drkplay-made DRK1 AVI through DrkPlay1.dll,
# and every frame must equal the 24-bit frames drkplay convert wrote for it (tests/data).
add_executable(drkplay1_host_avi_test ${CMAKE_CURRENT_LIST_DIR}/host_avi_test.cpp)
target_link_libraries(drkplay1_host_avi_test PRIVATE avifil32 msvfw32 winmm ole32)
target_compile_options(drkplay1_host_avi_test PRIVATE ${DRK_WARNINGS})
add_dependencies(drkplay1_host_avi_test drkplay1)

add_test(NAME host_avifil32
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_host_test.sh ${DRK_WINE_PREFIX}
                 $<TARGET_FILE:drkplay1> ${DRK_WIN_ARCH} $<TARGET_FILE:drkplay1_host_avi_test>
                 ${PROJECT_SOURCE_DIR}/tests/data/sample.avi
                 ${PROJECT_SOURCE_DIR}/tests/data/sample_rgb24.raw)
set_tests_properties(host_avifil32 PROPERTIES FIXTURES_REQUIRED wineprefix RESOURCE_LOCK wine_host
                     TIMEOUT 180 ENVIRONMENT "WINEDEBUG=-all")
