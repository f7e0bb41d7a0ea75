# How the program's own windows look at any scale and in any palette.
if(QUORVEL_UI)
  target_sources(qv_order_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Looks.cpp)
endif()
