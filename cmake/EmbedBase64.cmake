# embed_base64(<output.cpp> INPUT <file> NAMESPACE <ns> NAME <variable> [DEPENDS ...])
# Adds a build step that turns a file into a C++ source holding its base64 text.
function(embed_base64 output)
  cmake_parse_arguments(ARG "" "INPUT;NAMESPACE;NAME" "DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_INPUT} -DOUTPUT=${output}
            -DNAMESPACE=${ARG_NAMESPACE} -DNAME=${ARG_NAME}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteBase64Source.cmake
    DEPENDS ${ARG_INPUT} ${PROJECT_SOURCE_DIR}/cmake/WriteBase64Source.cmake ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_INPUT} as base64"
    VERBATIM)
endfunction()
