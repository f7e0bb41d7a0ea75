# The order screens on the offscreen platform: the customer store, the order form
# wizard, the order method dialog, and their pictures.
if(QUORVEL_UI)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  quorvel_test(order_ui_tests
    SOURCES OrderUiMain.cpp OrderUi.cpp RegTest.cpp LaterDlgTest.cpp MethDlgTest.cpp OrderPicturesTest.cpp
            KeyboardTest.cpp LooksTest.cpp
    LIBS qv_order_ui Qt6::Test
    LABELS ui)
  # A second program that reads the customer store, as the next run of the program does.
  add_executable(order_reg_probe RegProbe.cpp)
  target_link_libraries(order_reg_probe PRIVATE qv_order_ui)
  add_dependencies(order_ui_tests order_reg_probe)
  target_compile_definitions(order_ui_tests PRIVATE QV_REG_PROBE="$<TARGET_FILE:order_reg_probe>")
  # The pictures once more at 1.5 and double scale, as on high-density screens, and in a
  # dark palette; the looks at 1.5, where frames and lines fall between device pixels.
  foreach(look "150;QT_SCALE_FACTOR=1.5" "200;QT_SCALE_FACTOR=2" "dark;QV_SCREENS_DARK=1")
    list(GET look 0 suffix)
    list(GET look 1 setting)
    add_test(NAME order_pictures_${suffix} COMMAND order_ui_tests --gtest_filter=OrderUi.Picture*)
    set_tests_properties(order_pictures_${suffix} PROPERTIES LABELS ui TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${setting};QV_SCREENS_SUFFIX=-${suffix}")
  endforeach()
  add_test(NAME order_looks_150 COMMAND order_ui_tests --gtest_filter=OrderUi.Looks*)
  set_tests_properties(order_looks_150 PROPERTIES LABELS ui TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5")
endif()
