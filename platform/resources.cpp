// Looking up a built-in resource by name.
#include "platform/resources.h"

#include <algorithm>

namespace platform {

std::optional<std::span<const std::byte>> FindResource(std::string_view name) {
  const detail::TResourceEntry *const *first = detail::ResourceIndex;
  const detail::TResourceEntry *const *last = first + detail::ResourceCount;
  // This is a binary search over the index, which the generator keeps sorted by name in byte
  // order; it finds the first entry not less than name.
  auto it =
      std::lower_bound(first, last, name, [](const detail::TResourceEntry *e, std::string_view n) {
        return e->Name < n;
      });
  // lower_bound only finds where name would go, so an exact match is still checked; "icon" lands
  // on "icons/x" and gives nothing.
  if (it == last || (*it)->Name != name)
    return std::nullopt;
  return std::as_bytes(std::span((*it)->Data, (*it)->Size));
}

} // namespace platform
