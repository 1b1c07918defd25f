# The Windows build (cross-compiled with mingw-w64) and its end-to-end tests,
# which run unzel.exe under 64-bit wine with the ANSI code page 932.

WINE_TEST_DIR := build/wine-tests
WINESERVER := $(firstword $(wildcard /usr/lib/wine/wineserver64) wineserver)

.PHONY: windows test-windows

windows:
	cmake --preset windows
	cmake --build --preset windows

# The test program is native; it is configured with the path of unzel.exe and
# makes its own wine prefix under $(WINE_TEST_DIR) before the first test.
test-windows: windows
	cmake -S . -B $(WINE_TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNZEL_WERROR=ON \
	  -DUNZEL_WINDOWS_EXE=$(CURDIR)/build/windows/unzel.exe
	cmake --build $(WINE_TEST_DIR) --target wine_tool_tests
	ctest --test-dir $(WINE_TEST_DIR) -L wine --output-on-failure --no-tests=error
	WINEPREFIX=$(CURDIR)/$(WINE_TEST_DIR)/wine-prefix $(WINESERVER) -w
