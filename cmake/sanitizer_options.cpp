// Linked into every test program and the host program: the sanitizers' settings travel with the binary,
// so a test run by hand behaves as under CTest.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
