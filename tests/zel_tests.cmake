# zel, run as a user would, beside the unzel that must read what it writes.

# The zel fixture and its helpers, shared by the zel and the trust tests.
add_library(zel_test_run STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/zel_run.cpp)
# zel_commands brings the JSON headers.
target_link_libraries(zel_test_run PUBLIC zel_test_support zel_commands GTest::gtest PRIVATE zel_options)
target_compile_definitions(zel_test_run PRIVATE ZEL_PATH="$<TARGET_FILE:zel>")

add_executable(zel_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_roundtrip_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_fault_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_command_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_names_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_pack_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_cli_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_messages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_progress_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_parallel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_repack_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_patterns_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_select_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_dry_run_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_toolbox_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sizes_sweep_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zel_sizes_test.cpp)
target_link_libraries(zel_tests PRIVATE zel_test_run zel_test_support zel_commands GTest::gtest_main zel_options)
target_compile_definitions(zel_tests PRIVATE ZEL_PATH="$<TARGET_FILE:zel>"
  UNZEL_PATH="$<TARGET_FILE:unzel>"
  ZEL_COMPLETIONS_DIR="${PROJECT_SOURCE_DIR}/zel/completions"
  UNZEL_BINARY_DIR="${PROJECT_BINARY_DIR}" CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
  BASH_COMPLETION_DIR="${BASH_COMPLETION_DIR}" ZSH_COMPLETION_DIR="${ZSH_COMPLETION_DIR}")
add_dependencies(zel_tests zel unzel)
# ctest runs the tests side by side, but those that race zel on the clock
# alone: the progress line's quiet second, and an interrupt sent while a file
# grows (create's, update's or delete's), which other tests beside it could
# delay until zel has finished.
set(ZEL_SERIAL_TESTS "ZelProgress.*:ZelPackTest.AnInterrupt*:ZelParallelTest.AnInterrupt*:ZelToolboxTest.AnInterrupt*")
gtest_discover_tests(zel_tests TEST_FILTER "-${ZEL_SERIAL_TESTS}" PROPERTIES TIMEOUT 300)
gtest_discover_tests(zel_tests TEST_FILTER "${ZEL_SERIAL_TESTS}" PROPERTIES TIMEOUT 300 RUN_SERIAL ON)

# libzel through its C interface, beside the zel command whose words and
# archives it must give.
add_executable(libzel_tests ${CMAKE_CURRENT_SOURCE_DIR}/libzel_test.cpp)
target_link_libraries(libzel_tests PRIVATE zel_shared zel_test_run zel_test_support GTest::gtest_main zel_options)
add_dependencies(libzel_tests zel)
gtest_discover_tests(libzel_tests PROPERTIES TIMEOUT 300)

# The example, compiled as C99 with every warning: zel.h is plain C. It
# writes an entry of the sample archive as it is.
add_executable(zel_cat ${PROJECT_SOURCE_DIR}/examples/zel_cat.c)
set_target_properties(zel_cat PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(zel_cat PRIVATE -pedantic)
target_link_libraries(zel_cat PRIVATE zel_shared zel_options)
add_test(NAME ZelCat.WritesAnEntryOfTheSample
  COMMAND sh -c "\"$1\" \"$2/examples/sample.zel\" words.txt | cmp - \"$2/examples/sample-files/words.txt\"" sh
    $<TARGET_FILE:zel_cat> ${PROJECT_SOURCE_DIR})
