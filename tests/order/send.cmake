# The online order: SendOrder against aiosmtpd, scripted servers and the stand-in
# pppd; quorvel-order send; and the whole buy flow of the real program.
quorvel_test(order_send_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrderSendTest.cpp
  LIBS qv_order)
