# cmake -P script: writes a C++ source that defines one std::string_view holding
# the base64 text of a file, as one continuous literal.
#   -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<ns> -DNAME=<variable>
execute_process(COMMAND base64 -w0 ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 failed on ${INPUT}")
endif()
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
  "// Generated at build time from ${input_name}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = \"${text}\";\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
