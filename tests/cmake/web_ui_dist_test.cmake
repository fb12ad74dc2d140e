# Which folder corvane-ui embeds, case by case. Each case runs in a CMake of its
# own (this script with CASE_DIST set), because a refusal ends the script.
# Usage: cmake -DMODULE=<cmake/web_ui_dist.cmake> -P web_ui_dist_test.cmake
if(DEFINED CASE_DIST)
  include(${MODULE})
  corvane_web_ui_dist(chosen ${CASE_DIST} ${CASE_TEST_PAGE} ${CASE_USE_TEST_PAGE})
  message("chosen: ${chosen}")
  return()
endif()

if(DEFINED ENV{TMPDIR})
  set(temp $ENV{TMPDIR})
else()
  set(temp /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(root ${temp}/corvane-web-ui-dist-test-${suffix})
set(built ${root}/built)
set(unbuilt ${root}/unbuilt)
set(absent ${root}/absent)
set(test_page ${root}/test-page)
file(MAKE_DIRECTORY ${built} ${unbuilt} ${test_page})
file(WRITE ${built}/index.html "<!doctype html>")
# A build that stopped half way leaves assets without the page shell.
file(WRITE ${unbuilt}/assets/index.js "")

# name | dist | use the test page | the folder chosen, or "refused"
set(cases
  "a built web UI is embedded|${built}|OFF|${built}"
  "a folder without the page shell is refused|${unbuilt}|OFF|refused"
  "a missing folder is refused|${absent}|OFF|refused"
  "the test page when asked for, without a web build|${absent}|ON|${test_page}"
  "the test page when asked for, also beside a web build|${built}|ON|${test_page}")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 dist)
  list(GET fields 2 use_test_page)
  list(GET fields 3 expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DMODULE=${MODULE} -DCASE_DIST=${dist} -DCASE_TEST_PAGE=${test_page}
            -DCASE_USE_TEST_PAGE=${use_test_page} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  string(STRIP "${errors}" errors)
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      list(APPEND failures "${name}: configured with ${errors}")
    elseif(NOT errors MATCHES "index.html is missing: corvane-ui embeds the built web UI"
           OR NOT errors MATCHES "npm run build" OR NOT errors MATCHES "-DCORVANE_EMBED_HOST_TEST_PAGE=ON")
      list(APPEND failures "${name}: unclear refusal: ${errors}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT errors STREQUAL "chosen: ${expected}")
    list(APPEND failures "${name}: expected ${expected}, got status ${status}: ${errors}")
  endif()
endforeach()

file(REMOVE_RECURSE ${root})
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "web_ui_dist:\n  ${failures}")
endif()
