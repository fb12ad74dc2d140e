# corvane_web_ui_dist(<out> <dist> <test page> <use test page>): the folder whose
# files corvane-ui embeds. A product build embeds the web build in <dist>, which
# must exist before the configure step; only a build that asks for it explicitly
# embeds the desktop host's test page instead.
function(corvane_web_ui_dist out dist test_page use_test_page)
  if(use_test_page)
    set(${out} "${test_page}" PARENT_SCOPE)
  elseif(EXISTS "${dist}/index.html")
    set(${out} "${dist}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR
      "${dist}/index.html is missing: corvane-ui embeds the built web UI, so build it before "
      "configuring (cd ui && npm ci && npm run build; scripts/build.sh does both). A test build "
      "that is to show the desktop host's test page instead asks for it with "
      "-DCORVANE_EMBED_HOST_TEST_PAGE=ON.")
  endif()
endfunction()
