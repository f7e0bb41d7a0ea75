# quorvel-orders over a mailbox of 100,000 messages (orders-mailbox.sh): the
# generator writes the mailbox with the order writer, nothing is committed.
add_executable(orders_mailbox_gen orders_mailbox_gen.cpp)
target_link_libraries(orders_mailbox_gen PRIVATE qv_order)
