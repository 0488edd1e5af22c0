# cmake -P script: stages the package's three members, runs the program's own
# 7-Zip command line on them, and writes the archive's base64 text and the
# members' SHA-256 digests as C++ sources.
#
#   -DWORK_DIR=<folder that receives the staging folder and fw_temp.bin>
#   -DFOLDER=<staging folder name>  -DEXE_NAME=<tool name>  -DROM_NAME=<image name>
#   -DVENDOR_DIR=<folder with the vendor's three files, or empty>
#   -DSIMULATOR=<dock simulator binary>  -DIMAGE_MAKER=<make_firmware_image binary>
#   -DSHIPPED_LOG=<update.log as shipped>  -DVERSION=<firmware version>
#   -DPRINT_COMMAND=<print_7z_command binary>
#   -DARCHIVE_SOURCE=<output .cpp>  -DDIGESTS_SOURCE=<output .cpp>
#   -DEMULATOR=<runs the build's programs when cross-building, items joined by |>

string(REPLACE "|" ";" emulator "${EMULATOR}")

set(stage ${WORK_DIR}/${FOLDER})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})

if(VENDOR_DIR)
  foreach(name ${EXE_NAME} ${ROM_NAME} update.log)
    if(NOT EXISTS ${VENDOR_DIR}/${name})
      message(FATAL_ERROR "TOLVANE_VENDOR_FILES_DIR lacks ${name}")
    endif()
    file(COPY_FILE ${VENDOR_DIR}/${name} ${stage}/${name})
  endforeach()
else()
  file(COPY_FILE ${SIMULATOR} ${stage}/${EXE_NAME})
  execute_process(COMMAND ${emulator} ${IMAGE_MAKER} ${stage}/${ROM_NAME} ${VERSION} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "making the firmware image failed")
  endif()
  file(COPY_FILE ${SHIPPED_LOG} ${stage}/update.log)
endif()
# Executable bits travel in the archive; fixed dates keep it reproducible.
file(CHMOD ${stage}/${EXE_NAME} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${stage}/${ROM_NAME} ${stage}/update.log PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "2026-01-01 00:00:00" ${stage}/${EXE_NAME} ${stage}/${ROM_NAME} ${stage}/update.log)

# Debian's 7zip package names the program 7zz; the command line says 7z.
find_program(seven_zip NAMES 7z)
if(NOT seven_zip)
  find_program(seven_zip_zz NAMES 7zz REQUIRED)
  file(MAKE_DIRECTORY ${WORK_DIR}/7z-shim)
  file(CREATE_LINK ${seven_zip_zz} ${WORK_DIR}/7z-shim/7z SYMBOLIC)
  set(ENV{PATH} "${WORK_DIR}/7z-shim:$ENV{PATH}")
endif()

execute_process(COMMAND ${emulator} ${PRINT_COMMAND} OUTPUT_VARIABLE command RESULT_VARIABLE failed)
if(failed OR command STREQUAL "")
  message(FATAL_ERROR "print_7z_command failed")
endif()
if(NOT CMAKE_HOST_WIN32)
  # A Windows build's command line ends in folder\*; the build machine's
  # shell wants folder/*.
  string(REGEX REPLACE "\\\\\\*$" "/*" command "${command}")
endif()
file(REMOVE ${WORK_DIR}/fw_temp.bin)  # 7z a would add to an old archive
execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${WORK_DIR}/fw_temp.bin)
  message(FATAL_ERROR "7-Zip failed to make the firmware package")
endif()

file(SHA256 ${stage}/${EXE_NAME} exe_digest)
file(SHA256 ${stage}/${ROM_NAME} rom_digest)
file(WRITE ${DIGESTS_SOURCE}.tmp
  "// Generated at build time from the packed members; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace temp_bin_file {\n"
  "extern const std::string_view exe_sha256;\n"
  "extern const std::string_view rom_sha256;\n"
  "const std::string_view exe_sha256 = \"${exe_digest}\";\n"
  "const std::string_view rom_sha256 = \"${rom_digest}\";\n"
  "}  // namespace temp_bin_file\n")
file(RENAME ${DIGESTS_SOURCE}.tmp ${DIGESTS_SOURCE})

execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${WORK_DIR}/fw_temp.bin -DOUTPUT=${ARCHIVE_SOURCE}
                        -DNAMESPACE=temp_bin_file -DNAME=data
                        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/WriteBase64Source.cmake
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "embedding the firmware package failed")
endif()
