# One static library per source folder, from the files in it; the folder's
# *_test.cpp files become one GoogleTest executable registered with CTest
# (with BUILD_TESTING).
function(tarnhold_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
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
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/common/src ${PROJECT_SOURCE_DIR}/json/src ${PROJECT_SOURCE_DIR}/manifest/src ${PROJECT_SOURCE_DIR}/cli/src ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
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
