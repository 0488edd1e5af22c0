# The build tree's own Wine prefix, made when the tree is configured: the
# Windows build runs its tools under Wine while it builds, and its tests after.
# A prefix of its own per tree keeps test runs of two trees from sharing a Wine
# server (one started for a display that has since gone away breaks the other).
#
# Uses TOLVANE_WINE_START (the toolchain file's wine64 command line); defines
# TOLVANE_WINE_PREFIX and TOLVANE_WINESERVER, and TOLVANE_WINE_REMOVABLE_DRIVE:
# a drive of the prefix whose type is removable, for the tests that a
# temporary folder there is refused.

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

# T: leads to a folder of the build tree; Wine's mount manager takes its type
# from the registry when the prefix's server starts.
set(TOLVANE_WINE_REMOVABLE_DRIVE "T:")
set(_removable_folder ${CMAKE_BINARY_DIR}/wine-removable-drive)
if(NOT EXISTS ${TOLVANE_WINE_PREFIX}/dosdevices/t:)
  file(MAKE_DIRECTORY ${_removable_folder})
  file(CREATE_LINK ${_removable_folder} ${TOLVANE_WINE_PREFIX}/dosdevices/t: SYMBOLIC)
  execute_process(
    COMMAND env WINEPREFIX=${TOLVANE_WINE_PREFIX} WINEDEBUG=-all ${TOLVANE_WINE_START}
            reg add "HKLM\\Software\\Wine\\Drives" /v t: /d floppy /f
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/wine-drive-setup.out
    ERROR_FILE ${CMAKE_BINARY_DIR}/wine-drive-setup.err
    RESULT_VARIABLE _drive_result)
  execute_process(COMMAND env WINEPREFIX=${TOLVANE_WINE_PREFIX} ${TOLVANE_WINESERVER} -w)
  if(NOT _drive_result EQUAL 0)
    message(WARNING "Wine could not set the type of drive T:; see ${CMAKE_BINARY_DIR}/wine-drive-setup.err")
  endif()
endif()
