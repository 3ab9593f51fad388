# Thunder module provisioning: the worker's content-server setting, and the module archive
# "XlModule.cab" that the content server hands out.
#
# Build settings (cache variables):
#   NUVO_CONTENT_HOST   default host ("name" or "name:port") of the content server that serves
#                       /nuvogame/XlModule.cab; the worker's environment variable
#                       NUVO_CONTENT_HOST overrides it at run time
#   NUVO_MODULE_ARCHIVE_MAX_BYTES  most bytes one unpacking of the archive may write (256 MiB;
#                       the real module is tens of MB); a larger archive is not unpacked
#
# The archive is packed with gcab (MSZIP) from exactly the files that the install puts into
# plugin/xunlei, as they are staged in NUVO_THUNDER_STAGE_DIR, top-level files first. It is
# written to ${NUVO_CONTENT_ROOT}/nuvogame/XlModule.cab, a folder that a content server can serve
# as is.

include_guard(GLOBAL)

set(NUVO_CONTENT_HOST "127.0.0.1:8631" CACHE STRING
  "Default content server host[:port] of the module archive (run time: NUVO_CONTENT_HOST)")
set(NUVO_MODULE_ARCHIVE_MAX_BYTES 268435456 CACHE STRING
  "Most bytes one unpacking of the module archive may write")
set(NUVO_CONTENT_ROOT "${CMAKE_BINARY_DIR}/content" CACHE INTERNAL "")
set(NUVO_MODULE_ARCHIVE "${NUVO_CONTENT_ROOT}/nuvogame/XlModule.cab" CACHE INTERNAL "")

find_program(NUVO_GCAB_EXECUTABLE gcab REQUIRED)

# nuvo_module_provisioning(<target>): what the worker's provisioning code needs from the build.
function(nuvo_module_provisioning target)
  target_link_libraries(${target} PUBLIC NuvoGameHttp nuvo_paths nuvo_util)
  target_compile_definitions(${target} PRIVATE
    NUVO_CONTENT_HOST_DEFAULT="${NUVO_CONTENT_HOST}"
    NUVO_MODULE_ARCHIVE_MAX_BYTES=${NUVO_MODULE_ARCHIVE_MAX_BYTES}ull
    NUVO_HTTP_LIBRARY_FILE_NAME="$<TARGET_FILE_NAME:NuvoGameHttp>")
endfunction()

# The archive, once the whole tree is known (the module folder's targets are made elsewhere).
function(nuvo_module_archive_deferred)
  if(NOT TARGET nuvo_thunder_module_folder OR NOT TARGET nuvo_thunder_module_files)
    message(STATUS "XlModule.cab: no Thunder module folder in this build; not packed")
    return()
  endif()
  set(files xldl.dll ${NUVO_THUNDER_SIGNED_COMPANIONS} ${NUVO_THUNDER_SUPPORT_FILES})
  set(inputs "")
  foreach(file IN LISTS files)
    list(APPEND inputs "${NUVO_THUNDER_STAGE_DIR}/${file}")
  endforeach()
  get_filename_component(dir "${NUVO_MODULE_ARCHIVE}" DIRECTORY)
  add_custom_command(OUTPUT ${NUVO_MODULE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${NUVO_MODULE_ARCHIVE}.part
    COMMAND ${NUVO_GCAB_EXECUTABLE} --create --zip ${NUVO_MODULE_ARCHIVE}.part ${files}
    COMMAND ${CMAKE_COMMAND} -E rename ${NUVO_MODULE_ARCHIVE}.part ${NUVO_MODULE_ARCHIVE}
    WORKING_DIRECTORY ${NUVO_THUNDER_STAGE_DIR}
    DEPENDS ${inputs} nuvo_thunder_module_folder nuvo_thunder_module_files
    COMMENT "Packing the module archive XlModule.cab"
    VERBATIM)
  add_custom_target(nuvo_module_archive ALL DEPENDS ${NUVO_MODULE_ARCHIVE})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL nuvo_module_archive_deferred)
