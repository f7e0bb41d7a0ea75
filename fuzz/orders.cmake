# The vendor's side: order blocks in any text, and orders in any mail.
quorvel_fuzz(fuzz_orders_read orders_read_fuzz.cpp)
target_link_libraries(fuzz_orders_read PRIVATE qv_order)
quorvel_fuzz(fuzz_orders_mail orders_mail_fuzz.cpp)
target_link_libraries(fuzz_orders_mail PRIVATE qv_orders_tool)
