# The product's identity, written here once: the build writes it into the programs (the generated
# headers below), the Windows resources, the desktop entry, the AppStream metainfo and the package.
set(SARVEX_PRODUCT_NAME "Velkrand Sarvex")
set(SARVEX_DESCRIPTION "Velkrand Sarvex - tableur Markdown")
set(SARVEX_COMPANY "velkrand")
set(SARVEX_PROGRAM velkrand_sarvex)    # the program file, and the name its windows carry
set(SARVEX_RELEASE_DATE "2026-12-14")  # the release of PROJECT_VERSION
# The file types the program registers itself for (associate_files), in the order it names them.
set(SARVEX_ASSOCIATED_EXTENSIONS .table.md .md .csv .tsv)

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

# The product's identity for the code of every program: build/generated/identity.h.
list(LENGTH SARVEX_ASSOCIATED_EXTENSIONS SARVEX_EXTENSION_COUNT)
list(TRANSFORM SARVEX_ASSOCIATED_EXTENSIONS PREPEND "u\"" OUTPUT_VARIABLE quoted)
list(TRANSFORM quoted APPEND "\"")
list(JOIN quoted ", " SARVEX_EXTENSIONS_U16)
list(JOIN SARVEX_ASSOCIATED_EXTENSIONS ", " SARVEX_EXTENSIONS_TEXT)
set(SARVEX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/identity.h.in ${SARVEX_GENERATED_DIR}/identity.h @ONLY)

# The maker's site and the identifier of one program, for its configuration (host/config.cpp):
# each program, the release one and the one the tests drive, gets its own header.
function(sarvex_program_identity target site)
  sarvex_identifier("${site}" SARVEX_PROGRAM_IDENTIFIER)
  set(SARVEX_PROGRAM_SITE "${site}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_identity)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_identity.h.in ${folder}/program_identity.h @ONLY)
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
