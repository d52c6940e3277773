// Runs the shell's real start-up with a configuration that lacks the main
// window, which the compiled-in configuration can never do.
#include "app/shell.hpp"

int main() {
  tevani::app::run_with(
      []() -> tevani::base::Result<std::shared_ptr<const tevani::core::AppConfig>> {
        auto config = tevani::core::build_config();
        if (!config) return config;
        auto copy = std::make_shared<tevani::core::AppConfig>(**config);
        copy->windows.clear();
        return std::shared_ptr<const tevani::core::AppConfig>(std::move(copy));
      });
}
