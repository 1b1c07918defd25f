# Both programs against an attacker in the output folder and an unlucky user.
add_executable(trust_tests ${CMAKE_CURRENT_SOURCE_DIR}/trust_test.cpp)
target_link_libraries(trust_tests PRIVATE zel_test_run zel_test_support GTest::gtest_main zel_options)
target_compile_definitions(trust_tests PRIVATE UNZEL_PATH="$<TARGET_FILE:unzel>"
  ZEL_PATH="$<TARGET_FILE:zel>")
add_dependencies(trust_tests unzel zel)
gtest_discover_tests(trust_tests PROPERTIES TIMEOUT 300)
