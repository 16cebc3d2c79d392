# SPDX-License-Identifier: BSD-2-Clause
# The committed DRK1 sample of the Wine AVI host test: drkplay convert must still give the
# committed 24-bit frames, and drkplay's AVIs must carry the header fields Windows reads.
add_executable(drkplay_sample_test ${CMAKE_CURRENT_LIST_DIR}/sample_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/upright_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/repair_test.cpp)
target_link_libraries(drkplay_sample_test PRIVATE drkplay1 drk_media drk_encode gtest_main)
target_compile_options(drkplay_sample_test PRIVATE ${DRK_WARNINGS})
target_compile_definitions(drkplay_sample_test PRIVATE DRK_DRKPLAY="$<TARGET_FILE:drkplay>"
                                                       DRK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
add_dependencies(drkplay_sample_test drkplay drkplay1)
add_test(NAME drkplay_sample COMMAND drkplay_sample_test --gtest_brief=1)
