# The Debian package's texts that name the maker's site (packaging/), wrapped for the site's
# length: Debian wants lines of at most 80 columns.

# `text` wrapped at spaces into lines of at most `width` bytes (so at most as many characters),
# joined by newlines; a word longer than that stays whole on a line of its own.
function(sarvex_wrap_text text width out)
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  set(lines)
  set(line "")
  foreach(word IN LISTS words)
    if(line STREQUAL "")
      set(candidate "${word}")
    else()
      set(candidate "${line} ${word}")
    endif()
    string(LENGTH "${candidate}" length)
    if(length GREATER width AND NOT line STREQUAL "")
      list(APPEND lines "${line}")
      set(line "${word}")
    else()
      set(line "${candidate}")
    endif()
  endforeach()
  list(APPEND lines "${line}")
  list(JOIN lines "\n" wrapped)
  set(${out} "${wrapped}" PARENT_SCOPE)
endfunction()

# The long description for the site `site_host`: the package's control file puts a space before
# each line.
function(sarvex_deb_description site_host out)
  sarvex_wrap_text("L'éditeur de tableaux Markdown du site ${site_host} dans une fenêtre de bureau, avec l'accès aux \
fichiers Markdown, CSV et TSV locaux." 79 wrapped)
  set(${out} "${wrapped}" PARENT_SCOPE)
endfunction()

# The changelog's entry for the first version, for the site `site` (its origin): written after
# "  * ", its following lines indented by four spaces.
function(sarvex_deb_changelog_entry site out)
  sarvex_wrap_text("Première version : l'éditeur de tableaux du site ${site} dans une fenêtre de bureau, avec \
l'accès aux fichiers Markdown, CSV et TSV locaux." 76 wrapped)
  string(REPLACE "\n" "\n    " wrapped "${wrapped}")
  set(${out} "${wrapped}" PARENT_SCOPE)
endfunction()
