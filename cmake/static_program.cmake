# Links the program as one static executable, and checks after every link
# that it is one and that its libcurl is the archive scripts/build-curl built
# and recorded.
function(tarnhold_static_program target)
  if(NOT TARNHOLD_STATIC_PROGRAM)
    return()
  endif()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # The map names archives as the link line does, relative to where it runs.
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(link_dir ${PROJECT_BINARY_DIR})
  else()
    set(link_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  target_link_options(${target} PRIVATE -static -no-pie -Wl,--gc-sections -Wl,-Map=${map})
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DMAP=${map} -DLINK_DIR=${link_dir} -DARCHIVE=${TARNHOLD_CURL_ARCHIVE}
            -DCHECKSUM=${TARNHOLD_CURL_CHECKSUM} -DREADELF=${CMAKE_READELF}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_static_program.cmake
    VERBATIM)
endfunction()
