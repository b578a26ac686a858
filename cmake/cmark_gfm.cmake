# The Markdown parser: cmark-gfm with its extensions, built as static libraries from the release's unchanged source
# tarball (scripts/install-deps fetches it into .deps/ and checks it). Gives the target tolv_cmark_gfm.
include_guard(GLOBAL)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/cmark_gfm.pin cmark_gfm_pin_lines REGEX "^[a-z0-9]+ ")
foreach(line IN LISTS cmark_gfm_pin_lines)
  string(REGEX MATCH "^([a-z0-9]+) +(.+)$" _ "${line}")
  set(cmark_gfm_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(TOLV_CMARK_GFM_TARBALL "${PROJECT_SOURCE_DIR}/.deps/cmark-gfm_${cmark_gfm_version}.orig.tar.gz"
  CACHE FILEPATH "The cmark-gfm source tarball that scripts/install-deps fetches")
if(NOT EXISTS "${TOLV_CMARK_GFM_TARBALL}")
  message(FATAL_ERROR "The cmark-gfm ${cmark_gfm_version} source (${TOLV_CMARK_GFM_TARBALL}) is missing: "
    "run scripts/install-deps (or make deps) first.")
endif()
file(SHA256 "${TOLV_CMARK_GFM_TARBALL}" cmark_gfm_actual_sha256)
if(NOT cmark_gfm_actual_sha256 STREQUAL cmark_gfm_sha256)
  message(FATAL_ERROR "${TOLV_CMARK_GFM_TARBALL} has SHA-256 ${cmark_gfm_actual_sha256}, "
    "not the pinned ${cmark_gfm_sha256}: delete it and run scripts/install-deps again.")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${TOLV_CMARK_GFM_TARBALL}" ${CMAKE_CURRENT_LIST_DIR}/cmark_gfm.pin)

# Unpacked once per checked tarball; the stamp holds the hash it came from.
set(cmark_gfm_unpack_dir ${CMAKE_BINARY_DIR}/_deps/cmark-gfm-src)
set(cmark_gfm_source_dir ${cmark_gfm_unpack_dir}/cmark-gfm-${cmark_gfm_version})
set(cmark_gfm_stamp ${cmark_gfm_unpack_dir}/.sha256)
set(cmark_gfm_stamp_sha256 "")
if(EXISTS ${cmark_gfm_stamp})
  file(READ ${cmark_gfm_stamp} cmark_gfm_stamp_sha256)
endif()
if(NOT cmark_gfm_stamp_sha256 STREQUAL cmark_gfm_sha256 OR NOT EXISTS ${cmark_gfm_source_dir}/CMakeLists.txt)
  file(REMOVE_RECURSE ${cmark_gfm_unpack_dir})
  file(ARCHIVE_EXTRACT INPUT "${TOLV_CMARK_GFM_TARBALL}" DESTINATION ${cmark_gfm_unpack_dir})
  if(NOT EXISTS ${cmark_gfm_source_dir}/CMakeLists.txt)
    message(FATAL_ERROR "${TOLV_CMARK_GFM_TARBALL} does not hold cmark-gfm-${cmark_gfm_version}/CMakeLists.txt")
  endif()
  file(WRITE ${cmark_gfm_stamp} "${cmark_gfm_sha256}")
endif()

# Static libraries only; the release's own tests need its Python harness and stay out of ctest.
set(CMARK_TESTS OFF CACHE BOOL "" FORCE)
set(CMARK_SHARED OFF CACHE BOOL "" FORCE)
set(CMARK_STATIC ON CACHE BOOL "" FORCE)
add_subdirectory(${cmark_gfm_source_dir} ${CMAKE_BINARY_DIR}/_deps/cmark-gfm-build EXCLUDE_FROM_ALL SYSTEM)

add_library(tolv_cmark_gfm INTERFACE)
target_link_libraries(tolv_cmark_gfm INTERFACE libcmark-gfm-extensions_static libcmark-gfm_static)
target_include_directories(tolv_cmark_gfm SYSTEM INTERFACE
  ${cmark_gfm_source_dir}/src ${cmark_gfm_source_dir}/extensions
  ${CMAKE_BINARY_DIR}/_deps/cmark-gfm-build/src ${CMAKE_BINARY_DIR}/_deps/cmark-gfm-build/extensions)
target_compile_definitions(tolv_cmark_gfm INTERFACE CMARK_GFM_STATIC_DEFINE CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
