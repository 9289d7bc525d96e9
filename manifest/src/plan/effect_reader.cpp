/*
 * Reads effect lists from parsed values and from JSON text through one shared reader, so both
 * forms accept the same names.
 */
#include "plan/effect_reader.hpp"

#include "json/readers.hpp"

namespace tarnhold {
namespace {

const json::ListReader<json::EnumReader<Effect>>& effects_reader() {
  // Built once, on first use. A new enumerator needs a row here as well as in effect_names.
  static const auto reader = json::list_of(json::EnumReader<Effect>{
      {effect_name(Effect::DataLoss), Effect::DataLoss},
      {effect_name(Effect::Interruption), Effect::Interruption},
      {effect_name(Effect::EndpointChange), Effect::EndpointChange},
      {effect_name(Effect::AccessChange), Effect::AccessChange},
  });
  return reader;
}

}  // namespace

std::expected<std::vector<Effect>, json::Error> effects_from_value(json::Value value) {
  return effects_reader().read(value);
}

std::expected<std::vector<Effect>, json::Error> effects_from_json_text(json::TextReader& reader) {
  return effects_reader().read(reader);
}

}  // namespace tarnhold
