// The shell's entry point in its library, which the program loads.
#include "app/shell.hpp"

extern "C" [[noreturn, gnu::visibility("default")]] void tevani_shell_main() { tevani::app::run(); }
