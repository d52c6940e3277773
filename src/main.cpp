#include "app/shell.hpp"

int main() { tevani::app::run(); }
