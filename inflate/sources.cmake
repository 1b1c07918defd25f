set(INFLATE_SOURCES
  inflate/frame.cpp
  inflate/blocks.cpp
  inflate/codes.cpp
  inflate/fast_codes.cpp
  inflate/tables.cpp
  inflate/output.cpp)
