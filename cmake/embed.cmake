# brask_embed(<source-var> NAMESPACE <ns> FUNCTION <name> BASE <dir> [COMPRESS]
#             [FILES <file>...] [TREE <folder>] [DEPENDS <file-or-target>...])
# Stores files in the program: writes, at build time, a C++ source that defines
# `std::span<const brask::shell::EmbeddedFile> <ns>::<name>()` and includes the files' bytes
# with the assembler (cmake/embed_tool.cpp), so a bundle of several megabytes costs the compiler
# nothing. Each file's path is its path below BASE with a leading "/". FILES are listed at
# configure time; a TREE is walked whole when the source is written, so it must come from a
# step named in DEPENDS. With COMPRESS, files that shrink are stored as gzip.
if(NOT TARGET brask_embed_tool)
  add_executable(brask_embed_tool ${CMAKE_CURRENT_LIST_DIR}/embed_tool.cpp)
  target_link_libraries(brask_embed_tool PRIVATE PkgConfig::LIBDEFLATE)
  target_compile_options(brask_embed_tool PRIVATE ${BRASK_WARNINGS})
endif()

function(brask_embed out_var)
  cmake_parse_arguments(ARG "COMPRESS" "NAMESPACE;FUNCTION;BASE;TREE" "FILES;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp)
  set(compress "")
  if(ARG_COMPRESS)
    set(compress --compress)
  endif()
  add_custom_command(
    OUTPUT ${out} ${out}.bin
    COMMAND brask_embed_tool ${out} ${ARG_NAMESPACE} ${ARG_FUNCTION} ${ARG_BASE} ${compress}
            ${ARG_FILES} ${ARG_TREE}
    DEPENDS brask_embed_tool ${ARG_FILES} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_FUNCTION}"
    VERBATIM)
  # The object includes the blob's bytes: it is rebuilt whenever they change.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${out}.bin)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
