# Both programs against an attacker in the output folder and an unlucky user.
add_executable(trust_tests ${CMAKE_CURRENT_SOURCE_DIR}/trust_test.cpp)
target_link_libraries(trust_tests PRIVATE zel_test_run zel_test_support GTest::gtest_main zel_options)
target_compile_definitions(trust_tests PRIVATE UNZEL_PATH="$<TARGET_FILE:unzel>"
  ZEL_PATH="$<TARGET_FILE:zel>")
add_dependencies(trust_tests unzel zel)
# The folder swapped while the tools run needs its racer thread to run beside
# them: that test runs alone.
set(TRUST_SERIAL_TESTS "TrustTest.AFolderSwappedForALinkMeanwhile*")
gtest_discover_tests(trust_tests TEST_FILTER "-${TRUST_SERIAL_TESTS}" PROPERTIES TIMEOUT 300)
gtest_discover_tests(trust_tests TEST_FILTER "${TRUST_SERIAL_TESTS}" PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
