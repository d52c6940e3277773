/*
 * Keeps shared objects in one id-keyed map per view name, with a single mutex over the maps and
 * the id counter. The views draw ids from the same counter, so an id handed to one view finds
 * nothing under another. Lookups return shared_ptr copies, which keep an object alive even if
 * another thread closes it meanwhile. Removal moves objects out under the lock and lets go of them
 * afterwards.
 */
#include "bridge/resources.hpp"

namespace tevani::bridge {

std::uint32_t ResourceTable::add(const std::string& view, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_++;
  views_[view].emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(const std::string& view, std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto table = views_.find(view);
  if (table == views_.end()) return nullptr;
  auto found = table->second.find(id);
  return found == table->second.end() ? nullptr : found->second;
}

// Compares addresses, not contents. Ids start at 1, which leaves 0 free to mean "not held".
std::uint32_t ResourceTable::id_of(const std::string& view, const Resource* resource) const {
  std::lock_guard lock(mutex_);
  auto table = views_.find(view);
  if (table == views_.end()) return 0;
  for (const auto& [id, held] : table->second)
    if (held.get() == resource) return id;
  return 0;
}

std::vector<std::pair<std::uint32_t, std::shared_ptr<Resource>>> ResourceTable::all(
    const std::string& view) const {
  std::lock_guard lock(mutex_);
  auto table = views_.find(view);
  if (table == views_.end()) return {};
  return {table->second.begin(), table->second.end()};
}

bool ResourceTable::close(const std::string& view, std::uint32_t id) {
  std::shared_ptr<Resource> closed;  // released after the lock: releasing may reach the desktop
  {
    std::lock_guard lock(mutex_);
    auto table = views_.find(view);
    if (table == views_.end()) return false;
    auto found = table->second.find(id);
    if (found == table->second.end()) return false;
    closed = std::move(found->second);
    table->second.erase(found);
  }
  return true;
}

void ResourceTable::clear(const std::string& view) {
  // Declared outside the locked block, as in close(): a destructor that called back into the table
  // would otherwise lock a mutex its own thread holds.
  std::map<std::uint32_t, std::shared_ptr<Resource>> closed;
  {
    std::lock_guard lock(mutex_);
    auto table = views_.find(view);
    if (table == views_.end()) return;
    closed = std::move(table->second);
    views_.erase(table);
  }
}

std::size_t ResourceTable::size(const std::string& view) const {
  std::lock_guard lock(mutex_);
  auto table = views_.find(view);
  return table == views_.end() ? 0 : table->second.size();
}

}  // namespace tevani::bridge
