# Shared build rules: warnings, sanitizers, one static library per folder, tests.

function(qv_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 at -O3 (Release) reports -Wrestrict inside std::string inserts it has
  # inlined, such as "x" + str (GCC bug 105329): a false positive, off for GCC 12 only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QV_SANITIZE STREQUAL "address")
    # address also checks undefined behaviour; any report ends the program.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
    # GCC's flow warnings misfire on the instrumented code (std::regex, vector
    # sizes); the plain build keeps them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-stringop-overflow)
    endif()
  elseif(QV_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  elseif(NOT QV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QV_SANITIZE must be address, thread or empty")
  endif()
endfunction()

# Instrumented programs run two to five times slower than plain ones: a sanitizer
# build gives every test's time limit that much more room (qv_test_timeout); the
# plain build keeps its own limits.
if(QV_SANITIZE STREQUAL "")
  set(QV_TEST_TIME_SCALE 1)
else()
  set(QV_TEST_TIME_SCALE 4)
endif()

# qv_test_timeout(<var> <seconds>): <seconds> as the time limit of this build's tests.
function(qv_test_timeout var seconds)
  math(EXPR scaled "${seconds} * ${QV_TEST_TIME_SCALE}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# Test code is mostly glue around the libraries it checks, which keep their full
# optimisation: it builds at -O1 with line tables only, which cuts its compile
# time by about a quarter and keeps file and line in every backtrace.
function(qv_test_code_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1 -g1)
  endif()
endfunction()

# Tests labelled slow mostly wait on a real-time line. They start first, the
# longest (by their time-out) first, so none is left to run alone at the end,
# and take one of the "line" slots that scripts/test.sh hands ctest, so the rest
# of the slots keep the processors busy with the quick tests while the calls run.
# Their cost is 1000 + the time-out in seconds.
set(QV_SLOW_TEST_PROPERTIES RESOURCE_GROUPS line:1)

# qv_library(<name> [QT] [DIR <subdir>] [DEPS <targets>...] [EXCLUDE <files>...])
# A static library from every .cpp of the folder (main.cpp excluded). QT adds
# AUTOMOC and the Qt modules; only qt/ and ui/ folders use it.
function(qv_library name)
  cmake_parse_arguments(A "QT" "DIR" "DEPS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DIR)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.cpp$|\\.h$")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # A folder that has no code yet still gives its name to link against.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
    if(A_QT)
      target_link_libraries(${name} INTERFACE Qt6::Widgets Qt6::PrintSupport Qt6::Network)
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PUBLIC Qt6::Widgets Qt6::PrintSupport Qt6::Network)
  endif()
  qv_target_options(${name})
endfunction()

# qv_test(<folder> <area> SOURCES <files>... [LIBS <targets>...] [QT] [LABELS <labels>...]
#         [TIMEOUT <s>] [ENV <NAME=value>...])
# One GoogleTest program <folder>_<area>; every test case runs as its own CTest
# test named <folder>_<area>.<Suite>.<Case>, labelled with the folder. Each test
# process gets its own temporary program, Windows and port folders, the
# offscreen Qt platform and the C locale (tests/common/test_dirs.cpp).
function(qv_test folder area)
  cmake_parse_arguments(A "QT" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(name ${folder}_${area})
  # Support files (support/*.cpp, support.cpp) serve many test programs: each is
  # compiled once, as an object library named after its path, and its objects go
  # into every program that lists it.
  set(own "")
  set(shared "")
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(abs MATCHES "/support/[^/]+\\.cpp$" OR abs MATCHES "/support\\.cpp$")
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      string(MAKE_C_IDENTIFIER "objs_${rel}" objs)
      if(NOT TARGET ${objs})
        add_library(${objs} OBJECT ${abs})
        target_include_directories(${objs} PRIVATE ${PROJECT_SOURCE_DIR})
        # The first program's libraries give the include paths; nothing links here.
        target_link_libraries(${objs} PRIVATE ${A_LIBS} qv_test_main_qt)
        qv_target_options(${objs})
        qv_test_code_options(${objs})
      endif()
      list(APPEND shared $<TARGET_OBJECTS:${objs}>)
    else()
      list(APPEND own ${src})
    endif()
  endforeach()
  add_executable(${name} ${own} ${shared})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE qv_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE qv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
  qv_target_options(${name})
  qv_test_code_options(${name})
  set(timeout 120)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  qv_test_timeout(timeout ${timeout})
  gtest_discover_tests(${name}
    TEST_PREFIX ${name}.
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  # Lists can't pass through gtest_discover_tests' PROPERTIES (they get split), so
  # a script run after the discovered tests are defined sets them.
  set(root ${CMAKE_BINARY_DIR}/test-tmp)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
  # Tests run side by side: ImageMagick's own threads there only add contention.
  set(env "QT_QPA_PLATFORM=offscreen;LC_ALL=C;MAGICK_THREAD_LIMIT=1;QV_TEST_ROOT=${root};QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  list(APPEND env ${A_ENV})
  set(slow "")
  if("slow" IN_LIST A_LABELS)
    math(EXPR cost "1000 + ${timeout}")
    list(JOIN QV_SLOW_TEST_PROPERTIES " " slow)
    set(slow "COST ${cost} ${slow}")
  endif()
  file(WRITE ${props} "set_tests_properties(\${${name}_TESTS} PROPERTIES
  LABELS \"${folder};${A_LABELS}\"
  TIMEOUT ${timeout} ${slow}
  ENVIRONMENT \"${env}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  # The target tsan_tests (tests/CMakeLists.txt) builds every program labelled tsan.
  if("tsan" IN_LIST A_LABELS)
    set_property(GLOBAL APPEND PROPERTY QV_TSAN_TESTS ${name})
  endif()
endfunction()

# qv_tests_in(<folder> LIBS <targets>... [QT] [LONG <areas>...])
# Every <area>_test.cpp of the calling folder becomes the test program <folder>_<area>.
# Files in a support/ subfolder are shared by all of them. The LONG areas wait for
# slow peers and get five minutes.
function(qv_tests_in folder)
  cmake_parse_arguments(A "QT" "" "LIBS;LABELS;LONG" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(qt "")
  if(A_QT)
    set(qt QT)
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    string(REGEX REPLACE "_test$" "" area ${base})
    set(limit "")
    if(area IN_LIST A_LONG)
      set(limit TIMEOUT 300)
    endif()
    qv_test(${folder} ${area} SOURCES ${t} ${support} LIBS ${A_LIBS} LABELS ${A_LABELS} ${qt}
            ${limit})
  endforeach()
endfunction()
