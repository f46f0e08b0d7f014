# The product's identity as the build writes it outside the program's own configuration
# (host/config.cpp): the Windows resources, the desktop entry, the AppStream metainfo, the package.
set(SARVEX_PRODUCT_NAME "Velkrand Sarvex")
set(SARVEX_DESCRIPTION "Velkrand Sarvex - tableur Markdown")
set(SARVEX_COMPANY "velkrand")
set(SARVEX_PROGRAM velkrand_sarvex)    # the program file, and the name its windows carry
set(SARVEX_RELEASE_DATE "2026-12-14")  # the release of PROJECT_VERSION

# The application identifier: the maker's site's host name reversed, then the product word
# (https://velkrand.example -> example.velkrand.sarvex).
function(sarvex_identifier site out)
  string(REGEX REPLACE "^https://" "" host "${site}")
  string(REGEX REPLACE "[:/].*$" "" host "${host}")
  string(REPLACE "." ";" labels "${host}")
  list(REVERSE labels)
  list(APPEND labels sarvex)
  list(JOIN labels "." id)
  set(${out} "${id}" PARENT_SCOPE)
endfunction()
sarvex_identifier("${SARVEX_SITE}" SARVEX_IDENTIFIER)
