/*
 * Turns the field declarations in RecordInfo into JSON readers for a Manifest, for JSON text as
 * well as an already parsed Value. record_of and reader_for call each other down through nested
 * records, optionals, sets and sections until they reach enums and plain types, and both entry
 * points read through the one resulting Manifest record. A record is built on first use and kept
 * for the life of the program.
 */
#include "manifest/manifest_json_read.hpp"

#include <set>
#include <string>
#include <type_traits>

#include "manifest/record_info.hpp"

namespace tarnhold {
namespace {

// Declared ahead because record_of needs it for its fields, while its own body calls record_of for
// nested records.
template <class Member>
auto reader_for();

// Built once from the record's fields, so the JSON readers and every other
// form share one declaration of keys, order and presence.
template <ManifestRecord Record>
const json::Record<Record>& record_of() {
  static const json::Record<Record> record = std::apply(
      [](const auto&... field) {
        auto declare = [](const auto& field) {
          using Member = typename std::remove_cvref_t<decltype(field)>::MemberType;
          return field.presence == FieldPresence::required
                     ? json::required(field.name, field.member, reader_for<Member>())
                     : json::defaulted(field.name, field.member, reader_for<Member>());
        };
        // This name is what a mismatch prints, as in `expected struct Vm`. The fields are passed
        // on in tuple order, which the array form and the messages follow.
        return json::Record<Record>("struct " + std::string(RecordInfo<Record>::name),
                                    json::UnknownKeys::refuse, declare(field)...);
      },
      RecordInfo<Record>::fields);
  return record;
}

template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};

template <class T>
struct IsSection : std::false_type {};
template <class T>
struct IsSection<Section<T>> : std::true_type {};

template <class Member>
auto reader_for() {
  if constexpr (std::is_same_v<Member, VmState>) {
    return json::EnumReader<VmState>{{vm_state_names[0], VmState::Running},
                                     {vm_state_names[1], VmState::Stopped}};
  } else if constexpr (std::is_same_v<Member, KeyType>) {
    return json::EnumReader<KeyType>{{key_type_names[0], KeyType::S},
                                     {key_type_names[1], KeyType::N},
                                     {key_type_names[2], KeyType::B}};
  } else if constexpr (ManifestRecord<Member>) {
    // The auto return type drops the reference, so the enclosing reader receives its own copy of
    // the nested record.
    return record_of<Member>();
  } else if constexpr (is_optional_v<Member>) {
    return json::optional_of(reader_for<typename Member::value_type>());
  } else if constexpr (IsSet<Member>::value) {
    return json::set_of(reader_for<typename Member::key_type>());
  } else if constexpr (IsSection<Member>::value) {
    return json::map_of(reader_for<typename Member::mapped_type>());
  } else {
    return json::default_reader<Member>();
  }
}

}  // namespace

const json::Record<Manifest>& manifest_record() {
  return record_of<Manifest>();
}

std::expected<Manifest, json::Error> manifest_from_json_text(json::TextReader& reader) {
  return reader.with_own_levels(kManifestNestingLevels,
                                [&] { return manifest_record().read(reader); });
}

std::expected<Manifest, json::Error> manifest_from_value(json::Value value) {
  return manifest_record().read(std::move(value));
}

}  // namespace tarnhold
