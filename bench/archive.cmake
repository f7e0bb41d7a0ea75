# The member coder, and the tool that the peer comparisons run.
quorvel_bench(lzh_bench OWN_MAIN SOURCES lzh_bench.cpp LZHBenchData.cpp LIBS qv_archive)
add_executable(lzh_tool lzh_tool.cpp LZHBenchData.cpp)
target_link_libraries(lzh_tool PRIVATE qv_archive)
