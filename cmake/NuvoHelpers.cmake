# Adds every sub-folder of DIR that has a CMakeLists.txt, so that subsystems can be added
# without touching the folder above them.
# Folders named after the function's further arguments are left out.
function(nuvo_add_subdirectories dir)
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  if(ARGN)
    list(REMOVE_ITEM children ${ARGN})
  endif()
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Where the install puts things in the client folder.
set(NUVO_CLIENT_VERSION_DIR "${NUVO_HOST_VERSION}")
set(NUVO_CLIENT_NUVO_DIR "${NUVO_HOST_VERSION}/Nuvo")
set(NUVO_CLIENT_XUNLEI_DIR "plugin/xunlei")

# On Windows the worker's single-instance lock and IPC endpoints belong to the user's session,
# not to folders of a test's own: the suites that take them pass these test properties, so that
# their cases take turns.
if(WIN32)
  set(NUVO_WORKER_SESSION_PROPERTIES RESOURCE_LOCK nuvo_worker_session)
else()
  set(NUVO_WORKER_SESSION_PROPERTIES "")
endif()

# A test folder's GoogleTest executable: nuvo_add_gtest(name SOURCES ... LIBS ...)
function(nuvo_add_gtest name)
  # PROPERTIES: more test properties for every discovered case.
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A suite may reach into a backend (platform/posix/, platform/win32/) to set up or check a case.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} nuvo_platform_internals nuvo_test_names GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    NUVO_CLIENT_DIR="${NUVO_TEST_CLIENT_DIR}"
    NUVO_BUILD_DIR="${CMAKE_BINARY_DIR}"
    NUVO_HOST_VERSION="${NUVO_HOST_VERSION}")
  # NO_PRETTY_VALUES: a CTest name is the GoogleTest name alone, never the printed parameter.
  # gtest_discover_tests cannot pass a list as one property value, so a test gets its first
  # label only; a second list element would be read as a property name.
  list(GET ARG_LABELS 0 label)
  gtest_discover_tests(${name} NO_PRETTY_VALUES
    PROPERTIES FIXTURES_REQUIRED client_folder LABELS "${label}" ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# nuvo_include_folder(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> <name>=<path>...)
# Gives a target an include folder of its own, ${CMAKE_BINARY_DIR}/include/<folder>, holding one
# symbolic link per <name> to a source folder or file. So "download/x.h" resolves only for
# targets that link the library whose folder holds "download", and a header that is not listed
# stays private to its library even when it sits beside the public ones.
function(nuvo_include_folder target scope folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${folder})
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 path)
    get_filename_component(parent ${dir}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${path} ${dir}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${dir})
endfunction()
