// Adapter of the dictionary lookup over Enchant, the library the web engine
// checks spelling with, so that both agree on what is installed.
#include <enchant.h>

#include <memory>

#include "platform/spelling.hpp"

namespace tevani::platform {

bool has_spelling_dictionary(const std::string& tag) {
  // Loading the providers is the costly part; one broker serves every question.
  static const std::unique_ptr<EnchantBroker, decltype(&enchant_broker_free)> broker(
      enchant_broker_init(), &enchant_broker_free);
  return broker && enchant_broker_dict_exists(broker.get(), tag.c_str()) != 0;
}

}  // namespace tevani::platform
