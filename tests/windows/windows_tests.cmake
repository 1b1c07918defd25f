# End-to-end tests of the Windows build, run under 64-bit wine with the ANSI
# code page 932. The test program is native; it starts the unzel.exe given by
# UNZEL_WINDOWS_EXE (and zel.exe, given by ZEL_WINDOWS_EXE) through the wine
# loader. Beside them, the Windows package that make windows-package made
# in the same build folder, unpacked.
find_program(UNZEL_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine
             DOC "The wine loader for 64-bit programs")
set(UNZEL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)

# The runs through the wine loader in that prefix, shared by both programs.
add_library(wine_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_run.cpp)
target_link_libraries(wine_test_support PUBLIC zel_test_support PRIVATE zel_options)
target_compile_definitions(wine_test_support PRIVATE
  UNZEL_WINE="${UNZEL_WINE}"
  UNZEL_WINE_PREFIX="${UNZEL_WINE_PREFIX}")

add_executable(wine_tool_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_tool_test.cpp)
target_link_libraries(wine_tool_tests PRIVATE wine_test_support GTest::gtest_main zel_options)
target_compile_definitions(wine_tool_tests PRIVATE UNZEL_WINDOWS_EXE="${UNZEL_WINDOWS_EXE}")

if(UNZEL_WINE)
  # One prefix for the whole run, made (or brought up to date) before the
  # first test.
  add_test(NAME wine_prefix
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            WINEPREFIX=${UNZEL_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
            LC_ALL=ja_JP.UTF-8 ${UNZEL_WINE} wineboot -i)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine TIMEOUT 240)
  gtest_discover_tests(wine_tool_tests
    PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine TIMEOUT 120)
endif()

# zel.exe under wine, in the same prefix; built only when ZEL_WINDOWS_EXE is
# given (make test-windows).
set(ZEL_WINDOWS_EXE "" CACHE FILEPATH "zel.exe of the Windows build, tested under wine")
if(ZEL_WINDOWS_EXE)
  add_executable(wine_zel_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_zel_test.cpp)
  target_link_libraries(wine_zel_tests PRIVATE wine_test_support GTest::gtest_main zel_options)
  # zel.exe lies in bin/ of the Windows build folder, the package's
  # README.txt in its package/.
  cmake_path(GET ZEL_WINDOWS_EXE PARENT_PATH windows_programs)
  cmake_path(GET windows_programs PARENT_PATH windows_build)
  target_compile_definitions(wine_zel_tests PRIVATE ZEL_WINDOWS_EXE="${ZEL_WINDOWS_EXE}"
    ZEL_PACKAGE_README="${windows_build}/package/README.txt")
  # zel.dll beside zel.exe, and the example built against it.
  add_executable(wine_library_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_library_test.cpp)
  target_link_libraries(wine_library_tests PRIVATE wine_test_support GTest::gtest_main zel_options)
  target_compile_definitions(wine_library_tests PRIVATE ZEL_WINDOWS_DLL="${windows_programs}/zel.dll"
    ZEL_CAT_WINDOWS_EXE="${windows_build}/examples/zel_cat.exe")
  if(UNZEL_WINE AND UNZEL_WINDOWS_EXE)
    gtest_discover_tests(wine_zel_tests
      PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine TIMEOUT 120)
    gtest_discover_tests(wine_library_tests
      PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine TIMEOUT 120)
  endif()
endif()

# The package lies in the Windows build folder, the one above unzel.exe's
# bin/; it needs no wine, but belongs to this run.
cmake_path(GET UNZEL_WINDOWS_EXE PARENT_PATH windows_programs)
cmake_path(GET windows_programs PARENT_PATH windows_build)
add_executable(windows_package_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_test.cpp)
target_link_libraries(windows_package_tests PRIVATE zel_test_support GTest::gtest_main zel_options)
target_compile_definitions(windows_package_tests PRIVATE
  ZEL_PACKAGE_ZIP="${windows_build}/unzel-${PROJECT_VERSION}-win64.zip"
  UNZEL_PACKAGE_FOLDER="unzel-${PROJECT_VERSION}" CMAKE_COMMAND_PATH="${CMAKE_COMMAND}")
gtest_discover_tests(windows_package_tests PROPERTIES LABELS wine TIMEOUT 60)
