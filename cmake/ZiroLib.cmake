# ziro_dir_library(NAME dep...): the library of one layout directory, from every .cc in it.
# A directory whose sources are not written yet gets an empty interface library,
# so that others can already link against its name.
function(ziro_dir_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
