# cmake -P: the Debian package's texts that name the site (its long description, its changelog's
# entry), for sites of several lengths, keep every word in its order on lines of at most 80 columns
# as the package writes them; a word longer than that alone on its line.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/deb_texts.cmake)

# Checks `text` as the package writes it: `first` before its first line, `rest` before the others.
function(check_lines what text first rest expected)
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH lines count)
  if(count LESS 2)
    message(SEND_ERROR "${what}: one line only (nothing wrapped, nothing tested)")
  endif()
  set(words)
  set(prefix "${first}")
  foreach(line IN LISTS lines)
    string(LENGTH "${prefix}${line}" length)
    if(length GREATER 80 AND line MATCHES " ")
      message(SEND_ERROR "${what}: a line of ${length} bytes: ${prefix}${line}")
    endif()
    if(line MATCHES "^ | $" OR line STREQUAL "")
      message(SEND_ERROR "${what}: an empty line or one with a space at an end: '${line}'")
    endif()
    string(REPLACE " " ";" line_words "${line}")
    list(APPEND words ${line_words})
    set(prefix "${rest}")
  endforeach()
  list(JOIN words " " rejoined)
  if(NOT rejoined STREQUAL expected)
    message(SEND_ERROR "${what}: the words are not the text's:\n${rejoined}\n${expected}")
  endif()
  message(STATUS "${what}: ${count} lines")
endfunction()

foreach(host IN ITEMS velkrand.example
                      tableurs-markdown-pour-les-equipes-de-la-comptabilite.velkrand.example
                      a.b
                      une-etiquette-de-soixante-trois-caracteres-pour-le-nom-du-site.tableurs-markdown.velkrand.example)
  sarvex_deb_description("${host}" description)
  check_lines("description for ${host}" "${description}" " " " "
              "L'éditeur de tableaux Markdown du site ${host} dans une fenêtre de bureau, avec l'accès aux fichiers Markdown, CSV et TSV locaux.")
  sarvex_deb_changelog_entry("https://${host}" entry)
  string(REPLACE "\n    " "\n" entry_lines "${entry}")
  check_lines("changelog for ${host}" "${entry_lines}" "  * " "    "
              "Première version : l'éditeur de tableaux du site https://${host} dans une fenêtre de bureau, avec l'accès aux fichiers Markdown, CSV et TSV locaux.")
endforeach()
