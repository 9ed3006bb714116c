# The trees that hold the deliverables' code. The host program reaches a deliverable only through its
# loadable module, so it links nothing defined there.
set(DRV_DELIVERABLE_TREES display video audio fax)

# refuse_deliverable_code(target): fails the configuration when `target` links, directly or through
# another library, a library defined in a deliverable's tree (a deliverable's <name>_lib, a driver's
# layer, a test helper): two copies of a driver in one process would each keep their own state.
function(refuse_deliverable_code target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct interface)
      if(NOT TARGET "${lib}" OR lib IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      get_target_property(dir ${lib} SOURCE_DIR)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      string(REGEX MATCH "^[^/]+" tree "${rel}")
      if(tree IN_LIST DRV_DELIVERABLE_TREES)
        set(through "")
        if(NOT t STREQUAL target)
          set(through " through ${t}")
        endif()
        message(FATAL_ERROR "${target} links ${lib}${through}, a deliverable's code (${rel}): load its module instead")
      endif()
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
endfunction()
