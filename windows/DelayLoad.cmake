# Delay-import libraries: a DLL linked through one is loaded on the first call
# into it, through the default DLL search that the program has limited to the
# system folder by then, instead of by the loader at start, which looks in the
# program's own folder first. windows/README.md lists the DLLs and why.
#
# tolvane_delay_import_library(<dll>) defines the interface target
# tolvane_delay_<dll>, to link in place of the plain import library.

set(_delay_load_script ${CMAKE_CURRENT_LIST_DIR}/make_delay_import_library.cmake)

function(tolvane_delay_import_library dll)
  find_library(_import_library_${dll} NAMES lib${dll}.a REQUIRED)
  set(import_library ${_import_library_${dll}})
  set(output ${CMAKE_BINARY_DIR}/delay-load/lib${dll}_delayed.a)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DIMPORT_LIBRARY=${import_library}
            -DDLL_NAME=${dll}.dll -DOUTPUT=${output} -P ${_delay_load_script}
    DEPENDS ${import_library} ${_delay_load_script}
    COMMENT "Making the delay-import library of ${dll}.dll"
    VERBATIM)
  add_custom_target(tolvane_delay_${dll}_library DEPENDS ${output})
  add_library(tolvane_delay_${dll} INTERFACE)
  target_link_libraries(tolvane_delay_${dll} INTERFACE ${output})
  add_dependencies(tolvane_delay_${dll} tolvane_delay_${dll}_library)
endfunction()
