// Settings for the sanitized test binaries, built in so they also hold when a binary is run by
// hand. Each runtime reads only its own.
extern "C" {

const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" QUORIVANE_TSAN_SUPPRESSIONS;
}
}
