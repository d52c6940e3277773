// The objects that pages create through the bridge (images, menus, menu
// items, tray icons), by numeric id, one table per web view. A page's
// objects go when it closes them or when the page is replaced.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tevani::bridge {

struct Resource {
  Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(const std::string& view, std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> find(const std::string& view, std::uint32_t id) const;
  template <class T>
  std::shared_ptr<T> get(const std::string& view, std::uint32_t id) const {
    return std::dynamic_pointer_cast<T>(find(view, id));
  }
  // The id under which the view holds this object, or 0.
  std::uint32_t id_of(const std::string& view, const Resource* resource) const;
  // Every object of the view, by id, in id order.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<Resource>>> all(
      const std::string& view) const;
  // False when the view has no object with the id.
  bool close(const std::string& view, std::uint32_t id);
  void clear(const std::string& view);
  std::size_t size(const std::string& view) const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::string, std::map<std::uint32_t, std::shared_ptr<Resource>>, std::less<>> views_;
};

}  // namespace tevani::bridge
