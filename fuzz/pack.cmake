# quorvel-pack verify over any file (seed it with a payload built with --plain-footer).
if(TARGET qv_pack)
  quorvel_fuzz(verify_fuzz VerifyFuzz.cpp)
  target_link_libraries(verify_fuzz PRIVATE qv_pack)
endif()
