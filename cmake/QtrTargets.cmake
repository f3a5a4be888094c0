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

# Puts each source on its floor as scripts/check-includes decides from its include table:
# the first of the FLOORS groups whose entries hold the file's own entry of the table (an
# entry naming the file itself, else the longest folder of the table holding it). Sets
# <prefix>_<floor> to the sources of each floor (as given: absolute, or relative to ROOT).
# A source on none of them, or a floor group the table lacks, stops the configuration.
#   qtr_floor_sources(floor ROOT ${CMAKE_SOURCE_DIR} RULES scripts/include-rules.txt
#                     FLOORS model engine shell views SOURCES ${sources})
function(qtr_floor_sources prefix)
  cmake_parse_arguments(ARG "" "ROOT;RULES" "FLOORS;SOURCES" ${ARGN})
  find_program(QTR_PYTHON3 python3 REQUIRED)
  set(paths "")
  foreach(source IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE "${source}")
      file(RELATIVE_PATH rel "${ARG_ROOT}" "${source}")
    else()
      set(rel "${source}")
    endif()
    list(APPEND paths "${rel}")
    set(source_of_${rel} "${source}")
  endforeach()
  string(REPLACE ";" "," floor_names "${ARG_FLOORS}")
  execute_process(
    COMMAND "${QTR_PYTHON3}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/check-includes"
            --root "${ARG_ROOT}" --rules "${ARG_RULES}" --floors "${floor_names}" ${paths}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check-includes could not give the floors of the sources (exit ${rc}): ${err}")
  endif()
  foreach(floor IN LISTS ARG_FLOORS)
    set(result_${floor} "")
  endforeach()
  string(REPLACE "\n" ";" lines "${out}")
  set(unplaced "")
  set(answered 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    math(EXPR answered "${answered} + 1")
    if(NOT line MATCHES "^(.+) ([^ ]+)$")
      message(FATAL_ERROR "check-includes answered a line it should not: ${line}")
    endif()
    set(rel "${CMAKE_MATCH_1}")
    set(floor "${CMAKE_MATCH_2}")
    if(floor STREQUAL "-")
      list(APPEND unplaced "${rel}")
    else()
      list(APPEND result_${floor} "${source_of_${rel}}")
    endif()
  endforeach()
  list(LENGTH paths asked)
  if(NOT answered EQUAL asked)
    message(FATAL_ERROR "check-includes gave ${answered} floors for ${asked} sources")
  endif()
  if(unplaced)
    list(JOIN unplaced ", " unplaced)
    message(FATAL_ERROR "${unplaced}: on none of the floors (${ARG_FLOORS}): give the file's folder "
                        "a line in one of those groups of ${ARG_RULES}")
  endif()
  foreach(floor IN LISTS ARG_FLOORS)
    set(${prefix}_${floor} "${result_${floor}}" PARENT_SCOPE)
  endforeach()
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
#   qtr_add_library(QTRShared2 FOLDERS QTRShared2 VIEWS QTRShared2/Views/Kit QTRShared2/Alerts/QTRAlert)
# The platform folders it uses are targets of their own (platform/CMakeLists.txt),
# linked with target_link_libraries.
# VIEWS names the folders and single files (a file by its path without the extension) that
# hold the library's views. Their sources are a library of their own, <name>Views, on the
# library and Qt6::Widgets, so that the library itself, and what stands on it without
# showing views, does not load Qt Widgets. What shows those views links <name>Views.
function(qtr_add_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;VIEWS" ${ARGN})
  qtr_collect_sources(srcs ${ARG_FOLDERS})
  set(view_srcs "")
  foreach(source IN LISTS srcs)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${source}")
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${rel}")
    foreach(entry IN LISTS ARG_VIEWS)
      string(FIND "${rel}" "${entry}/" at)
      if(stem STREQUAL entry OR at EQUAL 0)
        list(APPEND view_srcs "${source}")
        break()
      endif()
    endforeach()
  endforeach()
  if(ARG_VIEWS AND NOT view_srcs)
    message(FATAL_ERROR "${name}: no source is in its views (${ARG_VIEWS})")
  endif()
  list(REMOVE_ITEM srcs ${view_srcs})
  if(NOT srcs)
    set(stub "${CMAKE_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "namespace qtr { void ${name}_empty_unit() {} }\n")
    set(srcs "${stub}")
  endif()
  add_library(${name} SHARED ${srcs})
  qtr_library_common(${name} FOLDERS ${ARG_FOLDERS})
  target_link_options(${name} PRIVATE ${QTR_SHARED_LINK_OPTIONS})
  if(view_srcs)
    add_library(${name}Views SHARED ${view_srcs})
    qtr_library_common(${name}Views)
    target_link_options(${name}Views PRIVATE ${QTR_SHARED_LINK_OPTIONS})
    target_link_libraries(${name}Views PUBLIC ${name} Qt6::Widgets)
  endif()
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
  # The Wayland session (a headless compositor, PipeWire, the screen-cast portal) for the
  # tests labelled wayland, started only when one of them runs.
  set(QTR_WAYLAND_ENV_DIR "${CMAKE_BINARY_DIR}/test-env-wayland" CACHE INTERNAL "")
  add_test(NAME test_env_wayland_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env start ${QTR_WAYLAND_ENV_DIR} --wayland)
  set_tests_properties(test_env_wayland_start PROPERTIES FIXTURES_SETUP waylandenv LABELS "env;wayland" TIMEOUT 120)
  add_test(NAME test_env_wayland_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env stop ${QTR_WAYLAND_ENV_DIR})
  set_tests_properties(test_env_wayland_stop PROPERTIES FIXTURES_CLEANUP waylandenv LABELS "env;wayland" PROCESSORS 4)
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
      # A folder whose LABELS file names "wayland" runs its tests in the Wayland session
      # (one at a time: they share its monitor and its chooser).
      set(env_dir ${QTR_TEST_ENV_DIR})
      set(env_properties FIXTURES_REQUIRED testenv)
      if(EXISTS "${d}/LABELS")
        file(STRINGS "${d}/LABELS" folder_labels)
        if("wayland" IN_LIST folder_labels)
          set(env_dir ${QTR_WAYLAND_ENV_DIR})
          set(env_properties FIXTURES_REQUIRED waylandenv RESOURCE_LOCK wayland-session)
        endif()
      endif()
      set_target_properties(${tname} PROPERTIES CROSSCOMPILING_EMULATOR
        "${CMAKE_SOURCE_DIR}/scripts/test-env;exec;${env_dir};--")
      gtest_discover_tests(${tname}
        TEST_PREFIX "${rel}/"
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABEL}" ${env_properties} TIMEOUT 300)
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
#   qtr_add_script_test(NAME n SCRIPT path LABELS a b [ARGS ...] [COST seconds] [WMS w ...])
# A script that cannot run here (no permission to mount, say) exits 77: ctest reports it
# as skipped, not passed. WMS runs the script once more under each window manager named
# (mutter, kwin, kwin-nocomp, xfwm4, i3, xcompmgr, none: scripts/test-env-wm) as the test
# n@w, with QTR_TEST_WM=w and the label wm-w, where this machine has that manager's
# program; the test n runs under the default.
# The script's own display takes the manager (e2e/lib/app-env.sh, lib/ui-session.sh,
# private-display.sh --wm start it); the shared test display keeps the run's.
function(qtr_add_script_test)
  if(NOT QTR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;SCRIPT;COST" "LABELS;ARGS;WMS" ${ARGN})
  set(variants "")
  foreach(wm IN LISTS ARG_WMS)
    if(wm STREQUAL "mutter")
      set(program mutter)
    elseif(wm STREQUAL "kwin" OR wm STREQUAL "kwin-nocomp")
      set(program kwin_x11)
    elseif(wm STREQUAL "openbox")
      set(program openbox)
    elseif(wm STREQUAL "xfwm4")
      set(program xfwm4)
    elseif(wm STREQUAL "i3")
      set(program i3)
    elseif(wm STREQUAL "xcompmgr")
      set(program xcompmgr)
    elseif(wm STREQUAL "none")
      set(program Xvfb)
    else()
      message(FATAL_ERROR "qtr_add_script_test(${ARG_NAME}): no window manager \"${wm}\" (openbox, mutter, kwin, kwin-nocomp, xfwm4, i3, xcompmgr, none)")
    endif()
    find_program(QTR_WM_PROGRAM_${wm} ${program})
    if(QTR_WM_PROGRAM_${wm})
      list(APPEND variants ${wm})
    endif()
  endforeach()
  # A test labelled wayland runs in the Wayland session instead, alone on its monitor.
  set(env_dir ${QTR_TEST_ENV_DIR})
  set(fixture testenv)
  if("wayland" IN_LIST ARG_LABELS)
    set(env_dir ${QTR_WAYLAND_ENV_DIR})
    set(fixture waylandenv)
  endif()
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env exec ${env_dir} -- bash ${CMAKE_SOURCE_DIR}/${ARG_SCRIPT} ${ARG_ARGS})
  # A script test runs whole programs (an X server, a sound server, encoders with threads of
  # their own): it counts as several of ctest's job slots, so a run of one job per core does
  # not start more of them than the cores can serve on time. Recordings through the
  # application (e2e) and capture of the display (x11) or of sound (audio) weigh most.
  set(processors 2)
  if("e2e" IN_LIST ARG_LABELS OR "x11" IN_LIST ARG_LABELS OR "audio" IN_LIST ARG_LABELS OR "wayland" IN_LIST ARG_LABELS)
    set(processors 4)
  endif()
  # ctest starts the tests of highest cost first (where it has no times of an earlier run,
  # as on a fresh clone): the minute-long recordings through the application would otherwise
  # start last, by their number, and the run would wait on them alone at its end. COST is
  # about the test's seconds where it runs much longer than its kind.
  if(ARG_COST)
    set(cost ${ARG_COST})
  elseif("e2e" IN_LIST ARG_LABELS)
    set(cost 60)
  else()
    set(cost 15)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" FIXTURES_REQUIRED ${fixture} TIMEOUT 600
    SKIP_RETURN_CODE 77 PROCESSORS ${processors} COST ${cost}
    ENVIRONMENT "QTR_BINARY_DIR=${CMAKE_BINARY_DIR};QTR_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if("wayland" IN_LIST ARG_LABELS)
    # The session's monitor, its chooser's named window and its log are shared.
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK wayland-session)
  endif()
  foreach(wm IN LISTS variants)
    add_test(NAME ${ARG_NAME}@${wm}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env exec ${env_dir} -- bash ${CMAKE_SOURCE_DIR}/${ARG_SCRIPT} ${ARG_ARGS})
    set_tests_properties(${ARG_NAME}@${wm} PROPERTIES LABELS "${ARG_LABELS};wm-${wm}" FIXTURES_REQUIRED ${fixture}
      TIMEOUT 600 SKIP_RETURN_CODE 77 PROCESSORS ${processors} COST ${cost}
      ENVIRONMENT "QTR_BINARY_DIR=${CMAKE_BINARY_DIR};QTR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QTR_TEST_WM=${wm}")
  endforeach()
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
