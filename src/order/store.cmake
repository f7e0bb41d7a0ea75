# The customer's details between runs, in the user's own settings.
if(QUORVEL_UI)
  target_sources(qv_order_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Reg.cpp)
endif()
