# The online order: the send itself (qv_order) and its progress on the screen (qv_order_ui).
target_sources(qv_order PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OrderSend.cpp)

if(QUORVEL_UI)
  target_sources(qv_order_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OrderSendUi.cpp)
endif()
