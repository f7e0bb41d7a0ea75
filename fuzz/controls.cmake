# The RTF reader of the description view.
quorvel_fuzz(fuzz_rtf controls/RtfFuzz.cpp)
target_link_libraries(fuzz_rtf PRIVATE qv_controls)

# The description as the view shows it (reader, document builder, layout, painting) and its
# pictures; they need Qt's GUI module, built here without the widgets.
find_package(Qt6 QUIET COMPONENTS Core Gui)
if(Qt6Gui_FOUND)
  set(controls_qt_sources
    ${CMAKE_SOURCE_DIR}/src/controls/FontStandIn.cpp
    ${CMAKE_SOURCE_DIR}/src/controls/RtfPictureDecode.cpp
    ${CMAKE_SOURCE_DIR}/src/controls/RtfQtFormats.cpp
    ${CMAKE_SOURCE_DIR}/src/controls/RtfTabLeaders.cpp
    ${CMAKE_SOURCE_DIR}/src/controls/RtfTextDocument.cpp)
  quorvel_fuzz(fuzz_rtf_document controls/RtfDocumentFuzz.cpp ${controls_qt_sources})
  quorvel_fuzz(fuzz_rtf_picture controls/RtfPictureFuzz.cpp ${controls_qt_sources})
  foreach(target fuzz_rtf_document fuzz_rtf_picture)
    target_link_libraries(${target} PRIVATE qv_controls Qt6::Core Qt6::Gui ${CMAKE_DL_LIBS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endforeach()
endif()
