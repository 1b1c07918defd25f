# Decoder tests.
add_executable(inflate_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_table_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_stream_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_zlib_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_compare_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_streamed_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inflate_sweep_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/inflate_oracle.cpp)
target_link_libraries(inflate_tests PRIVATE zel_inflate zel_test_support GTest::gtest_main zel_options)
gtest_discover_tests(inflate_tests)
