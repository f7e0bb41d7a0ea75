# The order record and document, the bar code, the printout, the save step and quorvel-order.
quorvel_test(order_document_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OrderRecordTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderDocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BarCodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderPrintoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderRecordJsonTest.cpp
  LIBS qv_order)
