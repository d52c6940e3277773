#include "core/shell.hpp"

int main() { tevani::core::run(); }
