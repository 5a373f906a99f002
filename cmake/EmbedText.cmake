# Embeds text files (GLSL) into a target as C++ constants at build time, so no
# file is read at run time and the text is exactly the file's bytes.
#
#   qel_embed_text(<target> NAMESPACE <ns> FILE <path> SYMBOL <name>)
#
# defines `extern const char <ns>::<name>[]`, the file's bytes followed by a
# terminating zero. The file path is relative to the current source folder.
# A line `#include "NAME"` in the file stands for NAME's bytes (see
# EmbedTextFile.cmake); the files it names are dependencies through a depfile.
set(QEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedTextFile.cmake)

function(qel_embed_text target)
  cmake_parse_arguments(ARG "" "NAMESPACE;FILE;SYMBOL" "" ${ARGN})
  if(NOT ARG_FILE OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "qel_embed_text: FILE and SYMBOL are required")
  endif()
  get_filename_component(input ${ARG_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${input})
  set(output ${CMAKE_BINARY_DIR}/embedded/${rel}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DDEPFILE=${output}.d
            -DNAMESPACE=${ARG_NAMESPACE} -DSYMBOL=${ARG_SYMBOL} -P ${QEL_EMBED_SCRIPT}
    DEPENDS ${input} ${QEL_EMBED_SCRIPT}
    DEPFILE ${output}.d
    COMMENT "Embedding ${rel}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
