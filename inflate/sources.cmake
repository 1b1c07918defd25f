set(INFLATE_SOURCES
  inflate/frame.cpp
  inflate/huff_table.cpp
  inflate/codes.cpp
  inflate/fast_codes.cpp
  inflate/dynamic.cpp)
