# Blowfish deciphering of the full archive.
quorvel_bench(blowfish_bench SOURCES BlowfishBench.cpp LIBS qv_shell)

# The program: start-up and installation, compared by shell-vs-peers.sh.
if(QUORVEL_UI)
  add_executable(bare_window bare_window.cpp)
  target_link_libraries(bare_window PRIVATE Qt6::Widgets)
  add_executable(install_tool install_tool.cpp)
  target_link_libraries(install_tool PRIVATE qv_shell_ui)
endif()
