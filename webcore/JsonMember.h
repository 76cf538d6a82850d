#pragma once
// Member look-up in JSON objects by a name compared without regard to ASCII case, as the
// system's configuration readers do: the first match wins.
#include <string_view>

#include "Text.h"

namespace loomhost {

template <class Json>
Json* JsonMember(Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (auto& [key, value] : object.items())
    if (velmora::SameText(key, name)) return &value;
  return nullptr;
}

}  // namespace loomhost
