// Input: a window-state file. Beyond not crashing: what reads back writes out
// in a form that reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto states = tevani::desktop::read_window_states(input);
  if (!states) return 0;
  auto again = tevani::desktop::read_window_states(tevani::desktop::write_window_states(*states));
  if (!again || *again != *states) std::abort();
  return 0;
}
