# Makes a delay-import library from mingw-w64's plain import library:
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DIMPORT_LIBRARY=<libX.a> -DDLL_NAME=<X.dll>
#         -DOUTPUT=<libX_delayed.a> -P make_delay_import_library.cmake
# Only functions are taken: a function's member defines both the function's
# thunk and its __imp_ pointer, data only the pointer. Data cannot be
# delay-loaded; a program that uses some keeps the plain import, which the
# test of the executable's import table shows.

cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${IMPORT_LIBRARY}")
endif()

string(REGEX MATCHALL " I __imp_[^\n]+" pointers "${symbols}")
string(REGEX MATCHALL " T [^\n]+" thunks "${symbols}")
list(TRANSFORM pointers REPLACE "^ I __imp_" "")
list(TRANSFORM thunks REPLACE "^ T " "")
set(exports "")
foreach(name IN LISTS pointers)
  if(name IN_LIST thunks)
    string(APPEND exports "  ${name}\n")
  endif()
endforeach()
if(exports STREQUAL "")
  message(FATAL_ERROR "no function found in ${IMPORT_LIBRARY}")
endif()

set(definition ${OUTPUT}.def)
file(WRITE ${definition} "LIBRARY ${DLL_NAME}\nEXPORTS\n${exports}")
execute_process(
  COMMAND ${DLLTOOL} --input-def ${definition} --output-delaylib ${OUTPUT} --dllname ${DLL_NAME}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT}")
endif()
