# quip for Windows (make windows): quip.exe alone, cross-built with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake) from the same sources as the Linux quip, with
# the console's key wait, and linked statically with SQLite's amalgamation
# made from Debian's source package of the version the Linux build links
# (tools/fetch-sqlite-source); a console on its output shows UTF-8 while it
# runs (src/console_windows.cpp). quip-db stays a Linux tool.
set(QUIP_SQLITE_AMALGAMATION "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
if(NOT EXISTS "${QUIP_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "QUIP_SQLITE_AMALGAMATION must name the folder of sqlite3.c "
                      "(make windows has tools/fetch-sqlite-source make it)")
endif()

# The same library defaults as a plain build of SQLite; compiled as it comes.
add_library(sqlite3_amalgamation STATIC ${QUIP_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${QUIP_SQLITE_AMALGAMATION})
target_compile_options(sqlite3_amalgamation PRIVATE -w -O2)

set(QUIP_WINDOWS_WARNINGS -Wall -Wextra -Wpedantic $<$<BOOL:${QUIP_WERROR}>:-Werror>)
# Builds in different folders give identical binaries.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

add_library(quip_shared STATIC ${QUIP_SHARED_SOURCES})
target_include_directories(quip_shared PUBLIC src/shared)
target_link_libraries(quip_shared PUBLIC sqlite3_amalgamation)
target_compile_options(quip_shared PRIVATE ${QUIP_WINDOWS_WARNINGS})

add_library(quip_core STATIC ${QUIP_CORE_SOURCES})
target_include_directories(quip_core PUBLIC src)
target_link_libraries(quip_core PUBLIC quip_shared)
target_compile_options(quip_core PRIVATE ${QUIP_WINDOWS_WARNINGS})

# A console program that needs no DLL beyond Windows' own; no link-time
# timestamp, so that a commit always gives the same file. The console's
# switch to UTF-8 is linked in whole, since nothing calls into it.
add_executable(quip src/main.cpp src/console_windows.cpp)
target_link_libraries(quip PRIVATE quip_core)
target_compile_options(quip PRIVATE ${QUIP_WINDOWS_WARNINGS})
target_link_options(quip PRIVATE -static -s -Wl,--no-insert-timestamp)

# For the tests: the C runtime's generator, for its oracle to be checked against.
add_executable(rand_probe tests/windows/rand_probe.c)
target_link_options(rand_probe PRIVATE -static -s)
# For the tests: a console's code page before, during and after a run.
add_executable(console_probe tests/windows/console_probe.c)
target_compile_options(console_probe PRIVATE ${QUIP_WINDOWS_WARNINGS})
target_link_options(console_probe PRIVATE -static -s)

# make windows-zip: quip-VERSION-windows-x86_64.zip with the bundled database
# of the Linux build (QUIP_COLLECTION_DB) and the licences.
set(QUIP_COLLECTION_DB "" CACHE FILEPATH "The bundled fortunes.db, made by the Linux build")
add_custom_target(zip
  COMMAND ${CMAKE_SOURCE_DIR}/tools/make-windows-zip
          ${CMAKE_BINARY_DIR}/quip-${PROJECT_VERSION}-windows-x86_64.zip $<TARGET_FILE:quip>
          ${QUIP_COLLECTION_DB} ${QUIP_SQLITE_AMALGAMATION}/copyright
  DEPENDS quip
  VERBATIM)
