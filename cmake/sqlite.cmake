# The SQLite that quip links (QUIP_SQLITE).
#
# The static quip links SQLite built with the library's own default
# compile-time settings, from the amalgamation that tools/fetch-sqlite-source
# makes, once for every build and checkout, of Debian's source package of the
# system's version. Debian's own build enables modules (full-text search,
# R-tree and more) that every open sets up, which quip never uses; what that
# costs is measured in docs/figures.md. QUIP_SQLITE_AMALGAMATION names a
# folder to use instead (the package build is handed one, and fetches
# nothing: QUIP_SQLITE_FETCH=OFF). Without the source, quip links the
# system's static library, and configuring says so in one line.
#
# The dynamically linked builds (packagers' -DQUIP_STATIC=OFF, the
# sanitizers, memcheck) link the system's shared library, as quip-db does.
set(QUIP_SQLITE_AMALGAMATION "" CACHE PATH
    "Folder of sqlite3.c for quip (default: made by tools/fetch-sqlite-source)")
option(QUIP_SQLITE_FETCH "Fetch Debian's SQLite source when no amalgamation is given" ON)

if(NOT QUIP_STATIC)
  set(QUIP_SQLITE SQLite::SQLite3)
  file(WRITE ${CMAKE_BINARY_DIR}/quip-sqlite "the system's shared library\n")
  return()
endif()

set(amalgamation "${QUIP_SQLITE_AMALGAMATION}")
if(NOT amalgamation AND QUIP_SQLITE_FETCH)
  set(fetch ${CMAKE_SOURCE_DIR}/tools/fetch-sqlite-source)
  execute_process(COMMAND ${fetch} --cached OUTPUT_VARIABLE amalgamation
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(STATUS "SQLite: fetching Debian's source of the system's version, once")
    execute_process(COMMAND ${fetch} OUTPUT_VARIABLE amalgamation
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE fetch_error
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      string(STRIP "${fetch_error}" fetch_error)
      string(REGEX REPLACE ".*\nfetch-sqlite-source: " "" reason "\n${fetch_error}")
      message(NOTICE "SQLite: ${reason}; quip links the system's library instead")
      set(amalgamation "")
    endif()
  endif()
endif()

if(amalgamation)
  if(NOT EXISTS "${amalgamation}/sqlite3.c")
    message(FATAL_ERROR "QUIP_SQLITE_AMALGAMATION: no sqlite3.c in ${amalgamation}")
  endif()
  file(STRINGS ${amalgamation}/VERSION QUIP_SQLITE_VERSION LIMIT_COUNT 1)
  message(STATUS "SQLite: quip links ${QUIP_SQLITE_VERSION} with the library's defaults")
  # Compiled as it comes: no setting of SQLite's is defined. Optimised in
  # every build type, as the system's library is; a plain, not a
  # position-independent, archive, as quip is a plain executable.
  add_library(sqlite3_defaults STATIC ${amalgamation}/sqlite3.c)
  target_compile_options(sqlite3_defaults PRIVATE -w -O2
                         -ffile-prefix-map=${amalgamation}=sqlite3)
  set_target_properties(sqlite3_defaults PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  find_package(Threads REQUIRED)
  set(QUIP_SQLITE sqlite3_defaults m ${CMAKE_DL_LIBS} Threads::Threads)
  file(WRITE ${CMAKE_BINARY_DIR}/quip-sqlite "${QUIP_SQLITE_VERSION}, default settings\n")
else()
  find_library(SQLITE3_STATIC_LIBRARY NAMES libsqlite3.a REQUIRED)
  set(QUIP_SQLITE ${SQLITE3_STATIC_LIBRARY} m)
  file(WRITE ${CMAKE_BINARY_DIR}/quip-sqlite "the system's static library\n")
endif()
