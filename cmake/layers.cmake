# The portable core is a stack of layers, lowest first. Each layer is a folder and a static
# library. A layer's sources compile against an include root made for that layer alone: it
# holds links to the layer's own folder and to the folders below it, and nothing else, so
# an include of a higher layer does not compile.
set(VARLO_LAYERS bytes record age convert batch plugin)

# varlo_layer_root(NAME VARIABLE): makes the include root of layer NAME and stores its path
# in VARIABLE; LOWER receives the layer just below (empty for the lowest).
function(varlo_layer_root name variable lower)
  list(FIND VARLO_LAYERS ${name} position)
  if(position LESS 0)
    message(FATAL_ERROR "${name} is not a layer of the core")
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(index RANGE ${position})
    list(GET VARLO_LAYERS ${index} visible)
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  set(${variable} ${root} PARENT_SCOPE)
  set(${lower} "" PARENT_SCOPE)
  if(position GREATER 0)
    math(EXPR below "${position} - 1")
    list(GET VARLO_LAYERS ${below} lower_name)
    set(${lower} varlo_${lower_name} PARENT_SCOPE)
  endif()
endfunction()

# varlo_layer(NAME SOURCES...): the library varlo_NAME over the folder NAME, linked to the
# layer just below it.
function(varlo_layer name)
  varlo_layer_root(${name} root lower)
  add_library(varlo_${name} STATIC ${ARGN})
  target_include_directories(varlo_${name} PUBLIC $<BUILD_INTERFACE:${root}>)
  if(lower)
    target_link_libraries(varlo_${name} PUBLIC ${lower})
  endif()
  set_target_properties(varlo_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  varlo_warnings(varlo_${name})
  set_property(GLOBAL APPEND PROPERTY VARLO_LAYER_TARGETS varlo_${name})
endfunction()

# varlo_include_root(NAME VARIABLE FOLDERS...): an include root for the tier above the core
# that holds links to the given folders of the project and to nothing else, so that a target
# built against it (with the core's layers, which it links) reaches no other folder.
function(varlo_include_root name variable)
  set(root ${PROJECT_BINARY_DIR}/roots/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    get_filename_component(leaf ${folder} NAME)
    if(NOT EXISTS ${root}/${leaf})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${leaf} SYMBOLIC)
    endif()
  endforeach()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()
