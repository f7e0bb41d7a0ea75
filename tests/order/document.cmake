# The order record and document, the bar code, the printout, the save step and quorvel-order.
quorvel_test(order_document_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OrderRecordTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderDocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BarCodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderPrintoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderRecordJsonTest.cpp
  LIBS qv_order)

if(QUORVEL_UI)
  quorvel_test(order_document_ui_tests
    SOURCES
      ${CMAKE_SOURCE_DIR}/tests/shellui/UiDriver.cpp
      ${CMAKE_CURRENT_LIST_DIR}/OrderPrintTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/OrderSaveTest.cpp
    LIBS qv_order_ui
    LABELS ui)
endif()

if(QUORVEL_UI)
  quorvel_test(order_tool_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuorvelOrderTest.cpp
    LIBS qv_order)
  add_dependencies(order_tool_tests quorvel-order)
  target_compile_definitions(order_tool_tests PRIVATE QV_QUORVEL_ORDER_BIN="$<TARGET_FILE:quorvel-order>")
endif()
