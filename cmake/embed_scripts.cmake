# The host's scripts stay in .js files; each becomes a header at build time, scripts/NAME.h
# defining sarvex::scripts::NAME (embed_script.cmake), in the calling folder's build tree.
function(sarvex_embed_scripts target folder)
  foreach(script ${ARGN})
    set(header ${CMAKE_CURRENT_BINARY_DIR}/generated/scripts/${script}.h)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${folder}/${script}.js -DOUTPUT=${header}
              -DNAME=${script} -P ${PROJECT_SOURCE_DIR}/cmake/embed_script.cmake
      DEPENDS ${folder}/${script}.js ${PROJECT_SOURCE_DIR}/cmake/embed_script.cmake
      COMMENT "Embedding ${script}.js")
    target_sources(${target} PRIVATE ${header})
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
