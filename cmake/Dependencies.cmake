# Libraries the updater links against; the README says why each one is here.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
# libzip's CMake package on Debian wants its command-line tools too; pkg-config does not.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(spdlog REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Boost 1.74 REQUIRED COMPONENTS stacktrace_backtrace)
find_package(Threads REQUIRED)

# This CMake's FindwxWidgets has no imported target yet; wrap its variables in one.
add_library(tolvane_wx INTERFACE)
target_include_directories(tolvane_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tolvane_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tolvane_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tolvane_wx INTERFACE ${wxWidgets_LIBRARIES})

# Boost.Stacktrace with libbacktrace: function names and source lines in traces.
add_library(tolvane_stacktrace INTERFACE)
target_compile_definitions(tolvane_stacktrace INTERFACE BOOST_STACKTRACE_LINK BOOST_STACKTRACE_USE_BACKTRACE)
target_link_libraries(tolvane_stacktrace INTERFACE Boost::stacktrace_backtrace ${CMAKE_DL_LIBS})
