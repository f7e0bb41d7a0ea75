# Reading orders back on the vendor's side: the tagged block and the readable part.
target_sources(qv_order PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OrderReading.cpp)
