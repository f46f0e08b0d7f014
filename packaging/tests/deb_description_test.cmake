# cmake -P: the Debian package's long description for sites of several lengths keeps every word in
# its order, on lines of at most 79 bytes (80 columns with the control file's leading space), a
# word longer than that alone on its line.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/deb_description.cmake)

foreach(host IN ITEMS velkrand.example
                      tableurs-markdown-pour-les-equipes-de-la-comptabilite.velkrand.example
                      a.b
                      une-etiquette-de-soixante-trois-caracteres-pour-le-nom-du-site.tableurs-markdown.velkrand.example)
  sarvex_deb_description("${host}" description)
  string(REPLACE "\n" ";" lines "${description}")
  list(LENGTH lines count)
  set(words)
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    if(length GREATER 79 AND line MATCHES " ")
      message(SEND_ERROR "${host}: a line of ${length} bytes: ${line}")
    endif()
    if(line MATCHES "^ | $" OR line STREQUAL "")
      message(SEND_ERROR "${host}: an empty line or one with space at an end: '${line}'")
    endif()
    string(REPLACE " " ";" line_words "${line}")
    list(APPEND words ${line_words})
  endforeach()
  list(JOIN words " " rejoined)
  set(expected "L'éditeur de tableaux Markdown du site ${host} dans une fenêtre de bureau, avec l'accès aux fichiers Markdown, CSV et TSV locaux.")
  if(NOT rejoined STREQUAL expected)
    message(SEND_ERROR "${host}: the words are not the description's:\n${rejoined}\n${expected}")
  endif()
  if(count LESS 2)
    message(SEND_ERROR "${host}: one line only (nothing wrapped, nothing tested)")
  endif()
  message(STATUS "${host}: ${count} lines")
endforeach()
