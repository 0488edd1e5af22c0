# The build tree's own Wine prefix, made when the tree is configured: the
# Windows build runs its tools under Wine while it builds, and its tests after.
# A prefix of its own per tree keeps test runs of two trees from sharing a Wine
# server (one started for a display that has since gone away breaks the other).
#
# Uses TOLVANE_WINE_START (the toolchain file's wine64 command line); defines
# TOLVANE_WINE_PREFIX and TOLVANE_WINESERVER.

set(TOLVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
get_filename_component(_wine_folder ${WINE64_EXECUTABLE} DIRECTORY)
set(TOLVANE_WINESERVER ${_wine_folder}/wineserver)

if(NOT EXISTS ${TOLVANE_WINE_PREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${TOLVANE_WINE_PREFIX}")
  # Into files, not pipes: Wine's background processes keep a pipe open.
  execute_process(
    COMMAND env WINEPREFIX=${TOLVANE_WINE_PREFIX} WINEDEBUG=-all ${TOLVANE_WINE_START} cmd.exe /c echo ready
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/wine-prefix-setup.out
    ERROR_FILE ${CMAKE_BINARY_DIR}/wine-prefix-setup.err)
  # The set-up's server ends here, before anything else of this tree starts Wine.
  execute_process(COMMAND env WINEPREFIX=${TOLVANE_WINE_PREFIX} ${TOLVANE_WINESERVER} -w)
  file(READ ${CMAKE_BINARY_DIR}/wine-prefix-setup.out _wine_answer)
  string(STRIP "${_wine_answer}" _wine_answer)
  if(NOT _wine_answer STREQUAL "ready" OR NOT EXISTS ${TOLVANE_WINE_PREFIX}/system.reg)
    file(REMOVE_RECURSE ${TOLVANE_WINE_PREFIX})
    message(FATAL_ERROR "Wine could not make the prefix ${TOLVANE_WINE_PREFIX}; "
                        "see ${CMAKE_BINARY_DIR}/wine-prefix-setup.err")
  endif()
endif()
