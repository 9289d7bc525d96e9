# The libraries the program uses, under the same target names in every build.
# The static program takes static archives: Debian's for OpenSSL, zstd,
# libyaml, utf8proc and c-ares, fmt header-only, and libcurl built from
# Debian's curl source by scripts/build-curl into this build folder. The
# sanitizer and fuzz builds take the system's shared libraries.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CLI11 REQUIRED)

if(NOT TARNHOLD_STATIC_PROGRAM)
  pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  find_package(OpenSSL REQUIRED)
  find_package(fmt REQUIRED)
  return()
endif()

# pkg_check_modules hands back shared objects; this names the archive.
function(tarnhold_static_package target module library)
  string(MAKE_C_IDENTIFIER ${module} prefix)
  pkg_check_modules(${prefix} REQUIRED QUIET ${module})
  find_library(TARNHOLD_${prefix}_ARCHIVE NAMES lib${library}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS} REQUIRED)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${TARNHOLD_${prefix}_ARCHIVE})
  if(${prefix}_STATIC_INCLUDE_DIRS)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_STATIC_INCLUDE_DIRS}")
  endif()
endfunction()

# OpenSSL by its archives too rather than find_package(OpenSSL): a build
# folder once configured for the shared libraries keeps their paths cached
# under that module's variables.
tarnhold_static_package(OpenSSL::Crypto libcrypto crypto)
tarnhold_static_package(OpenSSL::SSL libssl ssl)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS} Threads::Threads)
set_property(TARGET OpenSSL::SSL APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
tarnhold_static_package(PkgConfig::YAML yaml-0.1 yaml)
tarnhold_static_package(PkgConfig::ZSTD libzstd zstd)
tarnhold_static_package(PkgConfig::UTF8PROC libutf8proc utf8proc)
tarnhold_static_package(tarnhold_cares libcares cares)
set_property(TARGET PkgConfig::ZSTD APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)

find_path(TARNHOLD_FMT_INCLUDE_DIR fmt/format.h REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

# libcurl: built once per build folder, before anything that includes its
# headers is compiled.
set(TARNHOLD_CURL_DIR ${PROJECT_BINARY_DIR}/curl)
set(TARNHOLD_CURL_ARCHIVE ${TARNHOLD_CURL_DIR}/prefix/lib/libcurl.a)
set(TARNHOLD_CURL_CHECKSUM ${TARNHOLD_CURL_DIR}/libcurl.a.sha256)
add_custom_command(
  OUTPUT ${TARNHOLD_CURL_ARCHIVE} ${TARNHOLD_CURL_CHECKSUM}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-curl ${TARNHOLD_CURL_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-curl
  COMMENT "Building libcurl from Debian's curl source package"
  USES_TERMINAL)
add_custom_target(tarnhold_curl_archive DEPENDS ${TARNHOLD_CURL_ARCHIVE})
# An imported archive, so that the link puts what it needs after it however
# early another module names OpenSSL; the headers go through an interface
# library, since they exist only once the archive is built.
add_library(tarnhold_curl_archive_file STATIC IMPORTED GLOBAL)
set_target_properties(tarnhold_curl_archive_file PROPERTIES
  IMPORTED_LOCATION ${TARNHOLD_CURL_ARCHIVE}
  INTERFACE_LINK_LIBRARIES "tarnhold_cares;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
add_dependencies(tarnhold_curl_archive_file tarnhold_curl_archive)
add_library(tarnhold_curl INTERFACE)
target_include_directories(tarnhold_curl SYSTEM INTERFACE ${TARNHOLD_CURL_DIR}/prefix/include)
target_compile_definitions(tarnhold_curl INTERFACE CURL_STATICLIB)
target_link_libraries(tarnhold_curl INTERFACE tarnhold_curl_archive_file)
add_dependencies(tarnhold_curl tarnhold_curl_archive)
add_library(PkgConfig::CURL ALIAS tarnhold_curl)
