# The Windows build (cross-compiled with mingw-w64) and its end-to-end tests,
# which run unzel.exe under 64-bit wine with the ANSI code page 932.

WINE_TEST_DIR := build/wine-tests
WINESERVER := $(firstword $(wildcard /usr/lib/wine/wineserver64) wineserver)

.PHONY: windows windows-package test-windows

# unzel.exe, zel.exe and zel.dll side by side in build/windows/bin, all
# static (they need the system's DLLs alone).
windows:
	cmake --preset windows
	cmake --build --preset windows

# build/windows/unzel-VERSION-win64.zip: one folder unzel-VERSION with both
# programs, README.txt, the Japanese README-ja.txt, the licence and the
# notices.
windows-package: windows
	cd build/windows && cpack -G ZIP

# The test program is native; it is configured with the path of unzel.exe and
# makes its own wine prefix under $(WINE_TEST_DIR) before the first test. The
# package is tested as it is unpacked.
test-windows: windows-package
	cmake -S . -B $(WINE_TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNZEL_WERROR=ON \
	  -DUNZEL_WINDOWS_EXE=$(CURDIR)/build/windows/bin/unzel.exe \
	  -DZEL_WINDOWS_EXE=$(CURDIR)/build/windows/bin/zel.exe
	cmake --build $(WINE_TEST_DIR) --target wine_tool_tests wine_zel_tests wine_library_tests windows_package_tests
	ctest --test-dir $(WINE_TEST_DIR) -L wine --output-on-failure --no-tests=error
	WINEPREFIX=$(CURDIR)/$(WINE_TEST_DIR)/wine-prefix $(WINESERVER) -w
