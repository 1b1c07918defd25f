# zel's benchmark: extraction beside unzel's path, and a 100,000-record list.
add_executable(zel_bench ${CMAKE_CURRENT_LIST_DIR}/zel_bench.cpp)
target_link_libraries(zel_bench PRIVATE zel_commands benchmark::benchmark)
