#pragma once

#include <optional>
#include <string_view>

#include "yaml/scalar_forms.hpp"

namespace tarnhold {

enum class YamlScalarKind { Null, Bool, Integer, Float, NonFinite, String };

// What a scalar reads as inside a policy document.
struct YamlScalarValue {
  YamlScalarKind kind = YamlScalarKind::String;
  bool boolean = false;
  YamlInteger integer;
  // For Float the finite value; for NonFinite an infinity or NaN.
  double floating = 0;
};

enum class YamlCoreTag { None, Null, Bool, Int, Float, Other, Local };

YamlCoreTag classify_tag(bool tagged, std::string_view tag);

// A plain scalar without tag: null, boolean, integer, float, or else string.
YamlScalarValue resolve_plain_scalar(std::string_view text);

// A scalar under the null, bool, int or float tag; nullopt when its text is
// none of the tag's forms.
std::optional<YamlScalarValue> resolve_tagged_scalar(YamlCoreTag tag, std::string_view text);

}  // namespace tarnhold
