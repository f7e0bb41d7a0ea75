# The order form's rules without a screen: the page checks, the card rules, the
# quantity and total, the fixed lists.
target_sources(qv_order PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OrderChecks.cpp)
