# Tests of the arena, the archive reader, the path rule and the whole tool.
add_executable(spine_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/arena_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/paged_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/archive_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/path_rule_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/folders_test.cpp)
target_link_libraries(spine_tests PRIVATE unzel_driver zel_test_support GTest::gtest_main zel_options)
gtest_discover_tests(spine_tests)

add_executable(tool_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/terminal_test.cpp)
target_link_libraries(tool_tests PRIVATE zel_test_support GTest::gtest_main zel_options)
target_compile_definitions(tool_tests PRIVATE UNZEL_PATH="$<TARGET_FILE:unzel>"
  UNZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(tool_tests unzel)
gtest_discover_tests(tool_tests)

add_executable(zelpack ${CMAKE_CURRENT_SOURCE_DIR}/support/zelpack.cpp)
target_link_libraries(zelpack PRIVATE zel_test_support zel_options)
