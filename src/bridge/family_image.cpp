// The "image" family: pictures that a page makes, for menu items and tray icons.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "bridge/page_objects.hpp"
#include "platform/image.hpp"

namespace tevani::bridge {
namespace {

Outcome add_image(const Call& call, platform::Image image) {
  auto held = std::make_shared<ImageResource>();
  held->image = std::move(image);
  return ok(call.bridge.resources().add(call.webview_label, held));
}

}  // namespace

Family image_family() {
  Family family;
  family["new"] = [](const Call& call) -> Outcome {
    const auto& width = member(call.args, "width");
    const auto& height = member(call.args, "height");
    if (!width.is_number_unsigned() || !height.is_number_unsigned())
      return base::fail("width and height must be unsigned integers");
    const auto w = width.get<std::uint64_t>();
    const auto h = height.get<std::uint64_t>();
    if (auto refused = base::check_image_size(w, h)) return std::unexpected(*refused);
    // The pixels must be exactly as many as the size says: a short array
    // would leave later readers of the picture running past its end.
    const auto expected = base::rgba_byte_count(w, h);
    const auto& rgba = member(call.args, "rgba");
    if (!rgba.is_array()) return std::unexpected(must_be("rgba", "an array of bytes"));
    if (!expected || rgba.size() != *expected)
      return base::fail("rgba must hold width * height * 4 bytes");
    auto bytes = bytes_argument(rgba, "rgba");
    if (!bytes) return std::unexpected(bytes.error());
    platform::Image image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgba = std::move(*bytes);
    return add_image(call, std::move(image));
  };
  family["from_bytes"] = [](const Call& call) -> Outcome {
    // The bytes come as the raw body of the call, or as an array of numbers.
    std::vector<unsigned char> bytes;
    if (const auto* raw = std::get_if<Bytes>(&call.payload.value)) {
      bytes.assign(raw->begin(), raw->end());
    } else {
      auto listed = bytes_argument(member(call.args, "bytes"), "bytes");
      if (!listed) return std::unexpected(listed.error());
      bytes = std::move(*listed);
    }
    auto decoded = platform::decode_image(bytes);
    if (!decoded) return std::unexpected(decoded.error());
    return add_image(call, std::move(*decoded));
  };
  family["from_path"] = [](const Call&) -> Outcome {
    // Pages cannot read local files in this shell, so no path is theirs to open.
    return base::fail(
        "reading an image from a path is not allowed: pages have no access to local files");
  };
  family["rgba"] = [](const Call& call) -> Outcome {
    const auto image = named_resource<ImageResource>(call);
    if (!image) return std::unexpected(image.error());
    const auto& rgba = (*image)->image.rgba;
    return Value(Bytes(rgba.begin(), rgba.end()));
  };
  family["size"] = [](const Call& call) -> Outcome {
    const auto image = named_resource<ImageResource>(call);
    if (!image) return std::unexpected(image.error());
    return ok({{"width", (*image)->image.width}, {"height", (*image)->image.height}});
  };
  return family;
}

}  // namespace tevani::bridge
