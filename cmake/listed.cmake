# The test and tool folders and the unit-test sources are listed by name. A folder or a test
# source added beside them but not to the list would drop out of the build without a word,
# so configuring stops and names it.

# varlo_all_subdirectories_listed(): every folder with a CMakeLists.txt beside the current
# one's was added with add_subdirectory.
function(varlo_all_subdirectories_listed)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  get_property(added DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(file ${present})
    get_filename_component(dir ${file} DIRECTORY)
    if(NOT ${CMAKE_CURRENT_SOURCE_DIR}/${dir} IN_LIST added)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} is not listed in its CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# varlo_all_sources_listed(TARGET PATTERN): every file matching PATTERN (relative to the
# current folder) is one of TARGET's sources.
function(varlo_all_sources_listed target pattern)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  get_target_property(listed ${target} SOURCES)
  foreach(file ${present})
    if(NOT ${file} IN_LIST listed)
      message(FATAL_ERROR "${file} is not listed among ${target}'s sources")
    endif()
  endforeach()
endfunction()
