# The order tools' record files.
quorvel_fuzz(fuzz_order_record order_record_fuzz.cpp)
target_link_libraries(fuzz_order_record PRIVATE qv_order)
