# The order form's rules without a screen.
quorvel_test(order_checks_tests SOURCES OrderChecksTest.cpp LIBS qv_order)
