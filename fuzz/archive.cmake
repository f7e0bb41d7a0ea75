# The member coder's decoders.
foreach(method lh1 lh5 rle)
  quorvel_fuzz(fuzz_lzh_${method} lzh_decode_fuzz.cpp)
  target_compile_definitions(fuzz_lzh_${method} PRIVATE QV_FUZZ_METHOD=TLZHMethod::${method})
  target_link_libraries(fuzz_lzh_${method} PRIVATE qv_archive)
endforeach()
quorvel_fuzz(fuzz_lzh_roundtrip lzh_roundtrip_fuzz.cpp)
target_link_libraries(fuzz_lzh_roundtrip PRIVATE qv_archive)

# The LHA header reader, and TCompLHA expanding whole archives into a scratch folder.
quorvel_fuzz(fuzz_lha_header LHAHeaderFuzz.cpp)
target_link_libraries(fuzz_lha_header PRIVATE qv_archive)
quorvel_fuzz(fuzz_lha_expand LHAExpandFuzz.cpp)
target_link_libraries(fuzz_lha_expand PRIVATE qv_archive)
