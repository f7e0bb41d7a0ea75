# The order record and document, the control number, the Code 128 bar code and
# the printout's layout (qv_order); printing, saving and the clipboard (qv_order_ui).
target_sources(qv_order PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OrderRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlNumber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrderDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BarCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrderPrintout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrderRecordJson.cpp
)

if(QUORVEL_UI)
  target_sources(qv_order_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/OrderPrint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderSave.h
    ${CMAKE_CURRENT_LIST_DIR}/OrderSave.cpp
  )
endif()
