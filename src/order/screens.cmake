# The order method dialog, the order form wizard, and the screens behind the buy
# flow's seam.
if(QUORVEL_UI)
  target_sources(qv_order_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/OrderControls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Later.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Later.h
    ${CMAKE_CURRENT_LIST_DIR}/LaterFlow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MethodsPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Methods.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Methods.h
    ${CMAKE_CURRENT_LIST_DIR}/OrderForms.cpp
  )
endif()
