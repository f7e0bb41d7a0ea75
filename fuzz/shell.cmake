# The payload behind the program file.
quorvel_fuzz(payload_fuzz PayloadFuzz.cpp)
target_link_libraries(payload_fuzz PRIVATE qv_shell)
