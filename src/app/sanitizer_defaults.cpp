// Built into the sanitizer build only: run by hand, the program reads the same
// suppressions as under ctest, so a report that is not ours (see the files)
// does not end it. UBSAN_OPTIONS and LSAN_OPTIONS still have the last word.

extern "C" {

__attribute__((visibility("default"))) const char* __ubsan_default_options() {
  return "suppressions=" CORVANE_UBSAN_SUPPRESSIONS ":print_stacktrace=1:halt_on_error=1";
}

__attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "suppressions=" CORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

}  // extern "C"
