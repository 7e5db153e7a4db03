# The quip command on PATH (src/launcher/launcher.c), built once for the
# installed paths and again for paths in the build tree (tests, make bench).
#
# Its whole cost is start-up, so it is linked statically against musl where
# musl-gcc is installed (Debian's musl-tools): musl's static start-up takes a
# few thousand instructions, glibc's some 44 thousand, more than the
# launcher's share of the program's cost allows. Without musl it is linked
# statically against glibc, which works the same, only slower.
find_program(QUIP_MUSL_GCC musl-gcc)
option(QUIP_LAUNCHER_MUSL "Link the quip launcher against musl (needs musl-gcc)" ON)
if(QUIP_LAUNCHER_MUSL AND NOT QUIP_MUSL_GCC)
  message(STATUS "musl-gcc not found: the quip launcher links glibc (slower start-up)")
endif()

# A path as a C string literal's contents; a path with a line end or a tab
# is refused rather than quoted.
function(quip_c_string out path)
  if(path MATCHES "[\n\r\t]")
    message(FATAL_ERROR "quip cannot be built for a path with a line end or a tab: ${path}")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# A path as one word for the shell, in single quotes: a single quote inside
# becomes '\''.
function(quip_shell_word out path)
  quip_c_string(checked "${path}")  # refuses the same paths
  string(REPLACE "'" "'\\''" quoted "${path}")
  set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()

# quip_add_snippet(OUTPUT BIN_DIR COLLECTION_DIR): packaging/quip.sh.in for
# the quip command in BIN_DIR, the snippet to be installed in COLLECTION_DIR.
function(quip_add_snippet output bin_dir collection_dir)
  quip_shell_word(QUIP_BIN_DIR_QUOTED "${bin_dir}")
  quip_shell_word(QUIP_SNIPPET_COMMENT "${collection_dir}/quip.sh")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/quip.sh.in ${output} @ONLY)
endfunction()

# quip_add_motd_example(OUTPUT COMMAND): the update-motd.d example for the
# quip command at COMMAND.
function(quip_add_motd_example output command)
  quip_shell_word(QUIP_COMMAND_QUOTED "${command}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/60-quip.in ${output} @ONLY)
endfunction()

# quip_add_launcher(TARGET DIR PROGRAM COLLECTION_DIR): DIR/quip, running
# PROGRAM and falling back to COLLECTION_DIR/fortunes.db.
function(quip_add_launcher target dir program collection_dir)
  quip_c_string(program_literal "${program}")
  quip_c_string(collection_literal "${collection_dir}")
  file(MAKE_DIRECTORY ${dir})
  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-include)
  file(WRITE ${header_dir}/launcher_paths.h.in
       "#define QUIP_PROGRAM \"@program_literal@\"\n"
       "#define QUIP_SYSTEM_COLLECTION_DIR \"@collection_literal@\"\n")
  configure_file(${header_dir}/launcher_paths.h.in ${header_dir}/launcher_paths.h @ONLY)
  set(source ${PROJECT_SOURCE_DIR}/src/launcher/launcher.c)
  if(QUIP_LAUNCHER_MUSL AND QUIP_MUSL_GCC)
    # The compiler flags the build was given (Debian's hardening among them),
    # and the project's own.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(given_flags UNIX_COMMAND
                       "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${build_type}} ${CMAKE_EXE_LINKER_FLAGS}")
    set(werror)
    if(QUIP_WERROR)
      set(werror -Werror)
    endif()
    add_custom_command(
      OUTPUT ${dir}/quip
      COMMAND ${QUIP_MUSL_GCC} -std=c11 ${given_flags} -Wall -Wextra -Wpedantic ${werror}
              -fstack-protector-strong -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
              -ffile-prefix-map=${CMAKE_BINARY_DIR}=. -I${header_dir} -static
              -Wl,-z,relro,-z,now -Wl,--build-id -o ${dir}/quip ${source}
      DEPENDS ${source} ${header_dir}/launcher_paths.h
      COMMENT "Linking the quip launcher ${dir}/quip against musl"
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${dir}/quip)
  else()
    add_executable(${target} ${source})
    target_include_directories(${target} PRIVATE ${header_dir})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME quip RUNTIME_OUTPUT_DIRECTORY ${dir}
                                               C_STANDARD 11 C_EXTENSIONS OFF)
    if(NOT QUIP_SANITIZE AND NOT QUIP_FUZZ)
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endfunction()
