# One static library per source folder, from the files in it; the folder's
# *_test.cpp files become one GoogleTest executable registered with CTest
# (with BUILD_TESTING).
#
# A module's include root holds its own folder alone, so `#include "client/..."`
# resolves only in modules that link tarnhold_client: the module graph is the
# build's, not a convention. Folders that share a parent (cli/src/*) get their
# root as a folder of links in the build tree. INCLUDE_AS names the include
# prefix when it is not the folder's name.
function(tarnhold_include_root target scope dir prefix)
  get_filename_component(source_dir ${dir} ABSOLUTE)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(link ${root}/${prefix} ABSOLUTE)
  get_filename_component(link_parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${source_dir} ${link} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(tarnhold_module name dir)
  cmake_parse_arguments(ARG "" "INCLUDE_AS" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(NOT ARG_INCLUDE_AS)
    get_filename_component(ARG_INCLUDE_AS ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ABSOLUTE)
    get_filename_component(ARG_INCLUDE_AS ${ARG_INCLUDE_AS} NAME)
  endif()
  tarnhold_include_root(${name} ${scope} ${dir} ${ARG_INCLUDE_AS})
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  if(tests AND BUILD_TESTING)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      TARNHOLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TARNHOLD_BINARY="$<TARGET_FILE:tarnhold>")
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
