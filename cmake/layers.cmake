# The build holds the layers: every library's links (and the programs that must stand on the
# tag libraries alone) go to a graph that tools/check-layers.py checks, together with the
# quoted includes of each library's folder, before anything is compiled.

function(qv_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    qv_collect_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Direct links of a target, without generator-expression wrappers.
function(qv_direct_links target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  set(result "")
  foreach(link ${links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link AND NOT link MATCHES "^\\$<" AND NOT link MATCHES "-NOTFOUND$")
      list(APPEND result ${link})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qv_check_layers)
  qv_collect_targets(${PROJECT_SOURCE_DIR} all_targets)
  set(graph "")
  set(sources "")
  foreach(target ${all_targets})
    get_target_property(type ${target} TYPE)
    # Object libraries are parts of another target (Qt's resources): the target they join is checked.
    if(target MATCHES "^qv_(platform|core|tags|engine|operations|ui)" AND type MATCHES "^(STATIC|SHARED|INTERFACE)_LIBRARY$")
      get_target_property(directory ${target} SOURCE_DIR)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${directory})
      get_target_property(target_sources ${target} SOURCES)
      if(target_sources)
        list(APPEND sources ${target_sources})
      endif()
    elseif(target MATCHES "^(qv-tags|qv-tag-memory|fuzz_.*)$")
      set(folder "-")
    else()
      continue()
    endif()
    qv_direct_links(${target} links)
    string(APPEND graph "${target}\t${folder}\t${links}\n")
  endforeach()
  set(graph_file ${CMAKE_BINARY_DIR}/layers/graph.txt)
  file(WRITE ${graph_file}.new "${graph}")
  file(COPY_FILE ${graph_file}.new ${graph_file} ONLY_IF_DIFFERENT)
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check-layers.py ${graph_file} ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/check-layers.py ${graph_file} ${sources}
    COMMENT "Checking that no library links or includes a layer above its own"
    VERBATIM)
  add_custom_target(qv_layer_check ALL DEPENDS ${stamp})
endfunction()
