# Writes OUTPUT with the watchdog's version: RELEASE, a slash and the first seven
# hexadecimal digits of the checked-out revision of SOURCE_DIR. Run at every
# build; the file changes only when the revision does.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --verify HEAD
                OUTPUT_VARIABLE revision ERROR_VARIABLE git_error RESULT_VARIABLE git_result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(git_result EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${revision}" 0 7 short_revision)
else()
  set(short_revision "0000000")
  message(WARNING "watchdog version: ${SOURCE_DIR} is not a git checkout git can read (${git_error}); "
                  "the version carries the revision 0000000")
endif()
file(WRITE "${OUTPUT}.new"
     "#include \"cmd/version.h\"\n\nnamespace watchdog::cmd {\n\n"
     "const std::string_view Version = \"${RELEASE}/${short_revision}\";\n\n}  // namespace watchdog::cmd\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
