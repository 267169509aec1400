# The program's libraries: one static library per folder of src/, each
# linking the folders below it that it uses. The one declaration of the
# graph, read by the native build (CMakeLists.txt) and the browser build
# (web/CMakeLists.txt). Before including it, set:
#   AFTERIMAGE_HOST_BACKENDS  the folders of src/host/ whose backends the build
#                             uses (sdl natively, web in the browser)
#   AFTERIMAGE_NATIVE_ONLY    sources (paths under src/) that the browser
#                             build replaces with its own backends
#   AFTERIMAGE_EXTERNAL_<lib> what library <lib> links from outside
# It defines the targets ai_<folder> and AFTERIMAGE_LIBS, every library of
# the graph from the highest to the lowest, for a program to link.

# folder : the folders it links
set(AFTERIMAGE_LIBRARY_GRAPH
  "base:"
  "pc:base"
  "host:pc base"
  "capture:host base"
  "soundkit:capture host pc base"
  "images:base"
  "display:pc base"
  "effects:display base"
  "engine3d:display images base"
  "control:capture soundkit host pc engine3d effects display images base")

set(AFTERIMAGE_LIBS "")
foreach(entry IN LISTS AFTERIMAGE_LIBRARY_GRAPH)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 lib)
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${lib}/*.cpp)
  if(lib STREQUAL "host")
    foreach(backend IN LISTS AFTERIMAGE_HOST_BACKENDS)
      file(GLOB backend_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/${backend}/*.cpp)
      list(APPEND lib_sources ${backend_sources})
    endforeach()
  endif()
  list(FILTER lib_sources EXCLUDE REGEX "/control/main\\.cpp$")
  foreach(native IN LISTS AFTERIMAGE_NATIVE_ONLY)
    list(REMOVE_ITEM lib_sources ${CMAKE_SOURCE_DIR}/src/${native})
  endforeach()
  add_library(ai_${lib} STATIC ${lib_sources})
  target_include_directories(ai_${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  list(LENGTH parts n)
  if(n GREATER 1)
    list(GET parts 1 deps)
    string(REPLACE " " ";" deps "${deps}")
    foreach(dep IN LISTS deps)
      target_link_libraries(ai_${lib} PUBLIC ai_${dep})
    endforeach()
  endif()
  if(AFTERIMAGE_EXTERNAL_${lib})
    target_link_libraries(ai_${lib} PUBLIC ${AFTERIMAGE_EXTERNAL_${lib}})
  endif()
  list(PREPEND AFTERIMAGE_LIBS ai_${lib})
endforeach()
