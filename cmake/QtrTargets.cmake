# Helpers shared by every deliverable.

set(QTR_WARNINGS -Wall -Wextra -Werror -Wformat-security -Wno-missing-field-initializers)

# The sources of a folder, recursively, leaving out tests/ and bench/ folders.
function(qtr_collect_sources out_var)
  set(result "")
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
    foreach(f IN LISTS found)
      if(NOT f MATCHES "/tests/" AND NOT f MATCHES "/bench/" AND NOT f MATCHES "/tools/")
        list(APPEND result "${f}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# The groups of an include table (scripts/include-rules.txt): a line "name = entry entry ..."
# names a group, "@name" among its entries stands for that group's entries. Sets
# <prefix>_<name> to the entries of each group asked for; a group asked for that the table
# lacks is an error.
#   qtr_read_rule_groups(scripts/include-rules.txt floor model engine shell views)
function(qtr_read_rule_groups rules prefix)
  file(STRINGS ${rules} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES ":" OR NOT line MATCHES "^[ \t]*([A-Za-z0-9_.-]+)[ \t]*=(.*)$")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" entries)
    string(REGEX REPLACE "[ \t]+" ";" entries "${entries}")
    set(group_${name} ${entries})
    list(APPEND names ${name})
  endforeach()
  foreach(wanted IN LISTS ARGN)
    if(NOT wanted IN_LIST names)
      message(FATAL_ERROR "${rules} has no group named ${wanted}")
    endif()
    set(pending ${group_${wanted}})
    set(result "")
    set(steps 0)
    while(pending)
      list(POP_FRONT pending entry)
      math(EXPR steps "${steps} + 1")
      if(steps GREATER 10000)
        message(FATAL_ERROR "${rules}: the group ${wanted} names itself through its @ entries")
      endif()
      if(entry MATCHES "^@(.+)$")
        if(NOT CMAKE_MATCH_1 IN_LIST names)
          message(FATAL_ERROR "${rules}: no group named ${CMAKE_MATCH_1}")
        endif()
        list(PREPEND pending ${group_${CMAKE_MATCH_1}})
      else()
        string(REGEX REPLACE "/+$" "" entry "${entry}")
        list(APPEND result ${entry})
      endif()
    endwhile()
    set(${prefix}_${wanted} ${result} PARENT_SCOPE)
  endforeach()
endfunction()

# Which of the groups read by qtr_read_rule_groups holds a file (its path relative to the
# source root), as scripts/check-includes decides: an entry naming the file itself (its
# path without the extension), else the longest folder holding it. Empty when none does.
function(qtr_application_floor out_var path prefix)
  string(REGEX REPLACE "\\.[^./]*$" "" stem "${path}")
  set(found "")
  set(found_length -1)
  foreach(group IN LISTS ARGN)
    foreach(entry IN LISTS ${prefix}_${group})
      if(entry STREQUAL stem)
        set(${out_var} ${group} PARENT_SCOPE)
        return()
      endif()
      string(LENGTH "${entry}" length)
      string(FIND "${path}" "${entry}/" at)
      if(at EQUAL 0 AND length GREATER found_length)
        set(found ${group})
        set(found_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Shared libraries are linked with --no-undefined: every symbol a library uses must come
# from itself or from a library it links, so a call into a library that is not linked
# fails the build instead of resolving by luck at run time.
set(QTR_SHARED_LINK_OPTIONS -Wl,--no-undefined)

# Every header is included as "Folder/Sub/Header.h". A target's include root is a folder of
# the build tree holding a link to each of its own source folders and nothing else
# (build/include-roots/QTRShared2/QTRShared2 -> QTRShared2); the root is the target's PUBLIC
# include path. So a file sees the headers of its own target and of the targets it links
# (PUBLIC links of those passing on), and an include of a folder it does not link fails to
# compile, as a call into a library it does not link fails to link (QTR_SHARED_LINK_OPTIONS).
function(qtr_include_root_dir out_var name)
  set(${out_var} "${CMAKE_BINARY_DIR}/include-roots/${name}" PARENT_SCOPE)
endfunction()

function(qtr_include_root name)
  if(NOT ARGN)
    return()
  endif()
  qtr_include_root_dir(root ${name})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endforeach()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE "$<BUILD_INTERFACE:${root}>")
  else()
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${root}>")
  endif()
endfunction()

# Shared libraries show their users only what is marked for export (each library's
# <Library>Export.h macro on a class, function or variable); the rest is hidden, so a
# PRIVATE link stays private at run time too.
function(qtr_library_common name)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  qtr_include_root(${name} ${ARG_FOLDERS})
  target_link_libraries(${name} PUBLIC qtr_platform_clock)
  target_compile_options(${name} PRIVATE ${QTR_WARNINGS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A deliverable: a shared library made of every source below its own folder.
#   qtr_add_library(QTRShared2 FOLDERS QTRShared2)
# The platform folders it uses are targets of their own (platform/CMakeLists.txt),
# linked with target_link_libraries.
function(qtr_add_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  qtr_collect_sources(srcs ${ARG_FOLDERS})
  if(NOT srcs)
    set(stub "${CMAKE_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "namespace qtr { void ${name}_empty_unit() {} }\n")
    set(srcs "${stub}")
  endif()
  add_library(${name} SHARED ${srcs})
  qtr_library_common(${name} FOLDERS ${ARG_FOLDERS})
  target_link_options(${name} PRIVATE ${QTR_SHARED_LINK_OPTIONS})
endfunction()

# A platform folder (our stand-in for one operating-system service) as a target of its
# own, named after the folder: platform/media -> qtr_platform_media.
#   qtr_add_platform(platform/media PUBLIC ... PRIVATE PkgConfig::FFMPEG)
# SHARED (the default) is a shared library of its own. OBJECT is for a folder that calls
# into the deliverable that uses it (it logs through QTRShared2, say), named by HOST: its
# objects become part of that deliverable's library, which links it with
# target_link_libraries(<host> PRIVATE qtr_platform_x) and shows its headers to its own
# users (qtr_publish_include_root); the folder sees what the host sees. Its third-party
# libraries stay its own (PRIVATE). INTERFACE is a folder of headers only.
function(qtr_add_platform folder)
  cmake_parse_arguments(ARG "OBJECT;INTERFACE" "HOST" "PUBLIC;PRIVATE" ${ARGN})
  string(REPLACE "/" "_" name "qtr_${folder}")
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    qtr_include_root(${name} ${folder})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  qtr_collect_sources(srcs ${folder})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${srcs})
    if(ARG_HOST)
      target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${ARG_HOST},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  else()
    add_library(${name} SHARED ${srcs})
    target_link_options(${name} PRIVATE ${QTR_SHARED_LINK_OPTIONS})
  endif()
  qtr_library_common(${name} FOLDERS ${folder})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# A deliverable that has an OBJECT platform folder built in shows the folder's headers to
# its users: they are part of what the library exports.
function(qtr_publish_include_root host part)
  qtr_include_root_dir(root ${part})
  target_include_directories(${host} PUBLIC "$<BUILD_INTERFACE:${root}>")
endfunction()

# Test environment: one private Xvfb, PulseAudio and session bus for a whole ctest run,
# started by a fixture and loaded into each test by the test-env wrapper.
function(qtr_add_test_environment)
  set(QTR_TEST_ENV_DIR "${CMAKE_BINARY_DIR}/test-env" CACHE INTERNAL "")
  add_test(NAME test_env_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env start ${QTR_TEST_ENV_DIR})
  set_tests_properties(test_env_start PROPERTIES FIXTURES_SETUP testenv LABELS "env")
  add_test(NAME test_env_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env stop ${QTR_TEST_ENV_DIR})
  # The stop asks for as many processors as the largest test that needs the environment.
  # ctest's load check otherwise ends the run early: with the machine too busy to start a
  # four-processor script test, the stop (one processor, waiting for those tests) passes the
  # check, so ctest sets no timer to try again, and with nothing else running it finishes as
  # if every test had run, the script tests never started.
  set_tests_properties(test_env_stop PROPERTIES FIXTURES_CLEANUP testenv LABELS "env" PROCESSORS 4)
endfunction()

# One GoogleTest binary for every tests/ folder under the given folders. The binary links
# the deliverable (and GTest/GMock); its tests carry the deliverable's label. The test
# prefix is the folder, so `ctest -R QTRVideo2/Writing` picks one folder.
function(qtr_add_test_folders deliverable)
  if(NOT QTR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "FOLDERS;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${deliverable})
  endif()
  foreach(root IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/*.cpp")
    list(FILTER test_sources INCLUDE REGEX "/tests/[^/]+\\.cpp$")
    set(dirs "")
    foreach(f IN LISTS test_sources)
      get_filename_component(d "${f}" DIRECTORY)
      list(APPEND dirs "${d}")
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    foreach(d IN LISTS dirs)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${d}")
      string(REPLACE "/" "_" tname "${rel}")
      file(GLOB srcs CONFIGURE_DEPENDS "${d}/*.cpp")
      add_executable(${tname} ${srcs})
      target_link_libraries(${tname} PRIVATE ${deliverable} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Qt6::Test)
      target_compile_options(${tname} PRIVATE ${QTR_WARNINGS})
      # The folders themselves come from QtrTestPaths.h (generated), so that the command line
      # is the same in every checkout and the compiler cache serves them all.
      target_compile_definitions(${tname} PRIVATE QTR_TEST_DATA_SUBDIR="${rel}/data")
      target_include_directories(${tname} PRIVATE ${CMAKE_BINARY_DIR}/generated)
      set_target_properties(${tname} PROPERTIES CROSSCOMPILING_EMULATOR
        "${CMAKE_SOURCE_DIR}/scripts/test-env;exec;${QTR_TEST_ENV_DIR};--")
      gtest_discover_tests(${tname}
        TEST_PREFIX "${rel}/"
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABEL}" FIXTURES_REQUIRED testenv TIMEOUT 300)
      # A folder's LABELS file (one label a line) adds labels to its tests once discovered.
      if(EXISTS "${d}/LABELS")
        file(STRINGS "${d}/LABELS" extra_labels)
        set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${tname}_labels.cmake")
        file(WRITE "${label_script}"
          "foreach(t IN LISTS ${tname}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABEL};${extra_labels}\")\nendforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
      endif()
      # A folder's RUN_SERIAL file: its tests look at the shared test display's pixels, so
      # each runs alone.
      if(EXISTS "${d}/RUN_SERIAL")
        set(serial_script "${CMAKE_CURRENT_BINARY_DIR}/${tname}_serial.cmake")
        file(WRITE "${serial_script}"
          "foreach(t IN LISTS ${tname}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\nendforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${serial_script}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A script test (bash) run inside the test environment, for tools driven end to end.
#   qtr_add_script_test(NAME n SCRIPT path LABELS a b DEPENDS targets...)
# A script that cannot run here (no permission to mount, say) exits 77: ctest reports it
# as skipped, not passed.
function(qtr_add_script_test)
  if(NOT QTR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;SCRIPT" "LABELS;ARGS" ${ARGN})
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env exec ${QTR_TEST_ENV_DIR} -- bash ${CMAKE_SOURCE_DIR}/${ARG_SCRIPT} ${ARG_ARGS})
  # A script test runs whole programs (an X server, a sound server, encoders with threads of
  # their own): it counts as several of ctest's job slots, so a run of one job per core does
  # not start more of them than the cores can serve on time. Recordings through the
  # application (e2e) and capture of the display (x11) or of sound (audio) weigh most.
  set(processors 2)
  if("e2e" IN_LIST ARG_LABELS OR "x11" IN_LIST ARG_LABELS OR "audio" IN_LIST ARG_LABELS)
    set(processors 4)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" FIXTURES_REQUIRED testenv TIMEOUT 600
    SKIP_RETURN_CODE 77 PROCESSORS ${processors}
    ENVIRONMENT "QTR_BINARY_DIR=${CMAKE_BINARY_DIR};QTR_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# A small program under tools/: tools/NAME.cpp or tools/NAME/*.cpp.
function(qtr_add_tool name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/tools/${name}")
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/${name}/*.cpp")
  else()
    set(srcs "${CMAKE_SOURCE_DIR}/tools/${name}.cpp")
  endif()
  add_executable(tool_${name} ${srcs})
  set_target_properties(tool_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  target_link_libraries(tool_${name} PRIVATE ${ARG_LIBS})
  target_compile_options(tool_${name} PRIVATE ${QTR_WARNINGS})
endfunction()
