# The RTF reader of the description view.
quorvel_fuzz(fuzz_rtf controls/RtfFuzz.cpp)
target_link_libraries(fuzz_rtf PRIVATE qv_controls)
