# Libraries the updater links against; the README says why each one is here.
# Each is wrapped in a tolvane_* target so the code does not care whether it
# came from Debian (Linux build) or from windows/build-deps.sh (Windows build).
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
find_package(spdlog REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  # The DLLs that Windows does not keep among its KnownDLLs are delay-loaded,
  # so that the loader never looks for them beside the program (which runs
  # elevated, often from Downloads); windows/README.md says which and why.
  # Each delay-import library takes its plain one's place in the link line.
  include(${PROJECT_SOURCE_DIR}/windows/DelayLoad.cmake)
  foreach(dll comctl32 uxtheme version bcrypt)
    tolvane_delay_import_library(${dll})
  endforeach()
  list(TRANSFORM wxWidgets_LIBRARIES REPLACE "^-l(comctl32|uxtheme|version)$" "tolvane_delay_\\1")
endif()

# This CMake's FindwxWidgets has no imported target yet; wrap its variables in one.
add_library(tolvane_wx INTERFACE)
target_include_directories(tolvane_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tolvane_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tolvane_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tolvane_wx INTERFACE ${wxWidgets_LIBRARIES})

add_library(tolvane_log INTERFACE)
add_library(tolvane_zip INTERFACE)
add_library(tolvane_crypto INTERFACE)
add_library(tolvane_stacktrace INTERFACE)
target_link_libraries(tolvane_stacktrace INTERFACE Boost::headers)

if(WIN32)
  find_package(ZLIB REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  target_link_libraries(tolvane_zip INTERFACE libzip::zip)
  target_link_libraries(tolvane_crypto INTERFACE tolvane_delay_bcrypt)
  target_link_libraries(tolvane_log INTERFACE spdlog::spdlog)
  # Boost.Stacktrace's default mingw backend unwinds the stack: addresses and
  # module names, which x86_64-w64-mingw32-addr2line turns into lines.
else()
  # libzip's CMake package on Debian wants its command-line tools too; pkg-config does not.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(tolvane_zip INTERFACE PkgConfig::LIBZIP)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(tolvane_crypto INTERFACE OpenSSL::Crypto)
  # Debian ships spdlog, fmt and Boost.Stacktrace as shared libraries. Each
  # shared library costs the program time at every start: the loader maps and
  # relocates it, and searches it during every later symbol lookup, the
  # toolkit's included. Used header-only (and libbacktrace, from GCC, as a
  # static library), the three are built into the program instead.
  target_compile_definitions(tolvane_log INTERFACE SPDLOG_FMT_EXTERNAL)
  target_include_directories(tolvane_log SYSTEM INTERFACE
    $<TARGET_PROPERTY:spdlog::spdlog_header_only,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(tolvane_log INTERFACE fmt::fmt-header-only Threads::Threads)
  # libbacktrace: function names and source lines in the traces.
  target_compile_definitions(tolvane_stacktrace INTERFACE BOOST_STACKTRACE_USE_BACKTRACE)
  target_link_libraries(tolvane_stacktrace INTERFACE backtrace ${CMAKE_DL_LIBS})
endif()
