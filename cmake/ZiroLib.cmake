# ziro_dir_library(NAME [SUBDIRS dir...] [DEPS] dep...): the library of one layout directory,
# from every .cc in it (and in the SUBDIRS that belong to the same layer).
# A directory whose sources are not written yet gets an empty interface library,
# so that others can already link against its name. The layering check
# (scripts/check_layers.py) holds every library of the layout to the layer order.
function(ziro_dir_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(deps ${ARG_DEPS} ${ARG_UNPARSED_ARGUMENTS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(sub ${ARG_SUBDIRS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cc)
    list(APPEND sources ${sub_sources})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()
