# The online order: SendOrder against aiosmtpd, scripted servers and the stand-in
# pppd; quorvel-order send; and the whole buy flow of the real program.
quorvel_test(order_send_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrderSendTest.cpp
  LIBS qv_order)

if(QUORVEL_UI)
  quorvel_test(order_send_tool_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrderSendToolTest.cpp
    LIBS qv_order)
  add_dependencies(order_send_tool_tests quorvel-order)
  target_compile_definitions(order_send_tool_tests PRIVATE QV_QUORVEL_ORDER_BIN="$<TARGET_FILE:quorvel-order>")

  set(shellui ${CMAKE_CURRENT_LIST_DIR}/../shellui)
  quorvel_test(order_send_flow_tests
    SOURCES ${shellui}/PayloadWriter.cpp ${shellui}/UiDriver.cpp ${shellui}/ShellUiFixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/OrderUi.cpp ${CMAKE_CURRENT_LIST_DIR}/OrderSendFlowTest.cpp
    LIBS qv_shell_ui Qt6::Test
    LABELS ui)
  target_include_directories(order_send_flow_tests PRIVATE ${shellui})
endif()
