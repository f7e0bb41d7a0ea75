# The real program's buy flow through the real order screens, on the shell's
# test fixture (a product payload and the program's windows).
if(QUORVEL_UI)
  set(shellui ${CMAKE_CURRENT_SOURCE_DIR}/../shellui)
  quorvel_test(order_flow_tests
    SOURCES ${shellui}/PayloadWriter.cpp ${shellui}/UiDriver.cpp ${shellui}/ShellUiFixture.cpp OrderUi.cpp
            OrderFlowTest.cpp
    LIBS qv_shell_ui Qt6::Test
    LABELS ui)
  target_include_directories(order_flow_tests PRIVATE ${shellui})
endif()
