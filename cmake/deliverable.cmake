# deliverable(name
#   KIND kernel|user            kernel code may use only memory and string routines of the C run time
#   SOURCES ...                 the deliverable's own sources
#   INCLUDES ...                its private include folders
#   PLATFORM ...                stand-in libraries it links against (plat_nt, plat_gdi, ...)
#   EXPORTS ...                 entry points the module exports (everything else is hidden)
#   IMPORTS lib:symbol ...      single routines allowed from a stand-in the deliverable does not link
#                               as a whole (a display driver's register access from the kernel's HAL))
#   DEFINES ...                 build-time configuration of this module (a second build of the same
#                               sources under another name may set it differently)
#
# Builds <name>_lib, a static library its tests link, and <name>, the loadable module the host program
# opens (modules/<name>.so; the target `scenarios` builds every module with the host program). The module is not linked against the stand-ins: its undefined symbols are
# resolved by the host, and a test per module checks that each one is defined by a stand-in the
# deliverable may use.
set(DRV_MODCHECK ${CMAKE_CURRENT_LIST_DIR}/modcheck.sh)

function(deliverable name)
  cmake_parse_arguments(D "" "KIND" "SOURCES;INCLUDES;PLATFORM;EXPORTS;IMPORTS;DEFINES" ${ARGN})
  if(NOT D_KIND MATCHES "^(kernel|user)$")
    message(FATAL_ERROR "deliverable ${name}: KIND must be kernel or user")
  endif()

  add_library(${name}_obj OBJECT ${D_SOURCES})
  target_include_directories(${name}_obj PUBLIC ${D_INCLUDES})
  target_compile_definitions(${name}_obj PRIVATE ${D_DEFINES})
  target_compile_options(${name}_obj PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  foreach(lib ${D_PLATFORM})
    # Headers only: the symbols come from the host at load time.
    target_include_directories(${name}_obj PUBLIC $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_obj PUBLIC $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
  set(imports "")
  foreach(item ${D_IMPORTS})
    string(REPLACE ":" ";" pair ${item})
    list(GET pair 0 lib)
    list(GET pair 1 sym)
    target_include_directories(${name}_obj PUBLIC $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND imports --import ${sym} $<TARGET_FILE:${lib}>)
  endforeach()
  if(D_KIND STREQUAL "kernel")
    target_compile_options(${name}_obj PRIVATE -fno-exceptions -fno-rtti)
  endif()

  add_library(${name}_lib STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_lib PUBLIC ${D_INCLUDES})
  target_link_libraries(${name}_lib PUBLIC ${D_PLATFORM})

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  list(JOIN D_EXPORTS ";\n    " syms)
  if(syms)
    file(WRITE ${map} "{\n  global:\n    ${syms};\n  local: *;\n};\n")
  else()
    file(WRITE ${map} "{\n  local: *;\n};\n")
  endif()
  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_obj>)
  set_property(GLOBAL APPEND PROPERTY DRV_MODULES ${name})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules LINK_DEPENDS ${map})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})

  set(allowed "")
  foreach(lib ${D_PLATFORM})
    list(APPEND allowed $<TARGET_FILE:${lib}>)
  endforeach()
  list(JOIN D_EXPORTS " " export_words)
  add_test(NAME modcheck.${name}
    COMMAND ${DRV_MODCHECK} ${D_KIND} $<TARGET_FILE:${name}> "${export_words}" ${imports} ${allowed})
endfunction()
