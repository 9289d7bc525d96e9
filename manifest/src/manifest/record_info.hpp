#pragma once

#include <array>
#include <concepts>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "manifest/manifest.hpp"

namespace tarnhold {

// Whether a reader must find a field. A defaulted field left out keeps the
// member's initialiser: its default, or absent for an optional member.
enum class FieldPresence { required, defaulted };

// One field of a record: its key, the member that holds it, its presence.
template <class Record, class Member>
struct Field {
  using MemberType = Member;

  // Views a string literal in the tables below, which lives as long as the program, so the view
  // can be handed on freely.
  std::string_view name;
  // Applied as record.*member. Its type also lets Field{...} deduce both template arguments, so a
  // table entry spells out neither.
  Member Record::*member;
  // A plain value and not part of the type, so a visitor has to compare it and cannot select on it
  // by overload.
  FieldPresence presence;
};

// Each record's type name (as in "struct Vm") and its fields in declaration
// order: the order of the writers, of the array form and of the messages.
template <class Record>
struct RecordInfo;

// Sections are fields like those of other records, so field_index<Manifest>("vms") is 4. With
// every section defaulted, an empty object is a complete manifest.
template <>
struct RecordInfo<Manifest> {
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{
      Field{"policies", &Manifest::policies, FieldPresence::defaulted},
      Field{"guardrails", &Manifest::guardrails, FieldPresence::defaulted},
      Field{"roles", &Manifest::roles, FieldPresence::defaulted},
      Field{"nixconfs", &Manifest::nixconfs, FieldPresence::defaulted},
      Field{"vms", &Manifest::vms, FieldPresence::defaulted},
      Field{"domains", &Manifest::domains, FieldPresence::defaulted},
      Field{"secrets", &Manifest::secrets, FieldPresence::defaulted},
      Field{"functions", &Manifest::functions, FieldPresence::defaulted},
      Field{"disks", &Manifest::disks, FieldPresence::defaulted},
      Field{"buckets", &Manifest::buckets, FieldPresence::defaulted},
      Field{"queues", &Manifest::queues, FieldPresence::defaulted},
      Field{"tables", &Manifest::tables, FieldPresence::defaulted},
  };
};

template <>
struct RecordInfo<Policy> {
  static constexpr std::string_view name = "Policy";
  static constexpr auto fields = std::tuple{
      Field{"description", &Policy::description, FieldPresence::defaulted},
      Field{"document", &Policy::document, FieldPresence::required},
  };
};

// Same keys and presence as Policy, yet a table of its own, because the pointers must name
// Guardrail's members.
template <>
struct RecordInfo<Guardrail> {
  static constexpr std::string_view name = "Guardrail";
  static constexpr auto fields = std::tuple{
      Field{"description", &Guardrail::description, FieldPresence::defaulted},
      Field{"document", &Guardrail::document, FieldPresence::required},
  };
};

template <>
struct RecordInfo<Role> {
  static constexpr std::string_view name = "Role";
  static constexpr auto fields = std::tuple{
      Field{"description", &Role::description, FieldPresence::defaulted},
      Field{"policies", &Role::policies, FieldPresence::defaulted},
  };
};

// The policy is an optional member, so leaving it out makes it absent, which is not the same as an
// empty document.
template <>
struct RecordInfo<NixConf> {
  static constexpr std::string_view name = "NixConf";
  static constexpr auto fields = std::tuple{
      Field{"description", &NixConf::description, FieldPresence::defaulted},
      Field{"source", &NixConf::source, FieldPresence::required},
      Field{"attr", &NixConf::attr, FieldPresence::required},
      Field{"policy", &NixConf::policy, FieldPresence::defaulted},
  };
};

// Positions carry meaning in the array form: nixconf is 0, role 1, vcpus 2, state 6. Inserting an
// entry in the middle shifts the later ones, and write_members for Vm has to follow the new order.
template <>
struct RecordInfo<Vm> {
  static constexpr std::string_view name = "Vm";
  static constexpr auto fields = std::tuple{
      Field{"nixconf", &Vm::nixconf, FieldPresence::required},
      Field{"role", &Vm::role, FieldPresence::required},
      Field{"vcpus", &Vm::vcpus, FieldPresence::defaulted},
      Field{"memory_mib", &Vm::memory_mib, FieldPresence::defaulted},
      Field{"disk", &Vm::disk, FieldPresence::defaulted},
      Field{"ports", &Vm::ports, FieldPresence::defaulted},
      Field{"state", &Vm::state, FieldPresence::defaulted},
  };
};

template <>
struct RecordInfo<Domain> {
  static constexpr std::string_view name = "Domain";
  static constexpr auto fields = std::tuple{
      Field{"vm", &Domain::vm, FieldPresence::required},
      Field{"port", &Domain::port, FieldPresence::required},
  };
};

template <>
struct RecordInfo<Secret> {
  static constexpr std::string_view name = "Secret";
  static constexpr auto fields = std::tuple{
      Field{"description", &Secret::description, FieldPresence::defaulted},
      Field{"policy", &Secret::policy, FieldPresence::defaulted},
  };
};

// Required fields are not a prefix of the tuple: role is 0, the defaulted nixconf 1 and the
// required handler 2. A check for missing fields must therefore look at each position and not stop
// at the first defaulted one.
template <>
struct RecordInfo<Function> {
  static constexpr std::string_view name = "Function";
  static constexpr auto fields = std::tuple{
      Field{"role", &Function::role, FieldPresence::required},
      Field{"nixconf", &Function::nixconf, FieldPresence::defaulted},
      Field{"handler", &Function::handler, FieldPresence::required},
      Field{"memory_mib", &Function::memory_mib, FieldPresence::defaulted},
      Field{"vcpus", &Function::vcpus, FieldPresence::defaulted},
      Field{"timeout_s", &Function::timeout_s, FieldPresence::defaulted},
      Field{"max_instances", &Function::max_instances, FieldPresence::defaulted},
      Field{"idle_timeout_s", &Function::idle_timeout_s, FieldPresence::defaulted},
      Field{"policy", &Function::policy, FieldPresence::defaulted},
  };
};

template <>
struct RecordInfo<SourceRef> {
  static constexpr std::string_view name = "SourceRef";
  static constexpr auto fields = std::tuple{
      Field{"source", &SourceRef::source, FieldPresence::required},
      Field{"attr", &SourceRef::attr, FieldPresence::required},
  };
};

template <>
struct RecordInfo<Disk> {
  static constexpr std::string_view name = "Disk";
  static constexpr auto fields = std::tuple{
      Field{"size_gib", &Disk::size_gib, FieldPresence::required},
  };
};

template <>
struct RecordInfo<Bucket> {
  static constexpr std::string_view name = "Bucket";
  static constexpr auto fields = std::tuple{
      Field{"policy", &Bucket::policy, FieldPresence::defaulted},
  };
};

template <>
struct RecordInfo<Queue> {
  static constexpr std::string_view name = "Queue";
  static constexpr auto fields = std::tuple{
      Field{"visibility_timeout_s", &Queue::visibility_timeout_s, FieldPresence::defaulted},
      Field{"retention_s", &Queue::retention_s, FieldPresence::defaulted},
      Field{"max_message_bytes", &Queue::max_message_bytes, FieldPresence::defaulted},
      Field{"delay_s", &Queue::delay_s, FieldPresence::defaulted},
      Field{"receive_wait_s", &Queue::receive_wait_s, FieldPresence::defaulted},
      Field{"redrive", &Queue::redrive, FieldPresence::defaulted},
      Field{"policy", &Queue::policy, FieldPresence::defaulted},
  };
};

// Queue may omit its redrive, but one that is given must be complete, hence two required fields
// here.
template <>
struct RecordInfo<Redrive> {
  static constexpr std::string_view name = "Redrive";
  static constexpr auto fields = std::tuple{
      Field{"dead_letter_queue", &Redrive::dead_letter_queue, FieldPresence::required},
      Field{"max_receive_count", &Redrive::max_receive_count, FieldPresence::required},
  };
};

template <>
struct RecordInfo<Table> {
  static constexpr std::string_view name = "Table";
  static constexpr auto fields = std::tuple{
      Field{"partition_key", &Table::partition_key, FieldPresence::required},
      Field{"sort_key", &Table::sort_key, FieldPresence::defaulted},
      Field{"ttl_attribute", &Table::ttl_attribute, FieldPresence::defaulted},
      Field{"policy", &Table::policy, FieldPresence::defaulted},
  };
};

template <>
struct RecordInfo<KeyAttr> {
  static constexpr std::string_view name = "KeyAttr";
  static constexpr auto fields = std::tuple{
      Field{"name", &KeyAttr::name, FieldPresence::required},
      Field{"type", &KeyAttr::type, FieldPresence::required},
  };
};

// RecordInfo is only declared for other types, so naming its fields fails and the concept is false
// instead of an error. A new specialisation must be visible before the concept is first checked
// for its type.
template <class T>
concept ManifestRecord = requires {
  RecordInfo<T>::fields;
};

// The keys of a record in declaration order, for the unknown-field message.
template <ManifestRecord Record>
inline constexpr auto field_names = std::apply(
    [](const auto&... field) {
      // The size comes from the pack, so a new field needs no change here. Element i names tuple
      // entry i; Domain gives {"vm", "port"}.
      return std::array<std::string_view, sizeof...(field)>{field.name...};
    },
    RecordInfo<Record>::fields);

template <ManifestRecord Record>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(RecordInfo<Record>::fields)>;

// The array types fix the number of names: an extra one does not compile, but a missing one would
// leave an empty view at the end.
inline constexpr std::array<std::string_view, 2> vm_state_names = {"running", "stopped"};
inline constexpr std::array<std::string_view, 3> key_type_names = {"S", "N", "B"};

// Calls visit(name, section) for each of the twelve sections in declaration order.
template <class M, class Visit>
requires std::same_as<std::remove_const_t<M>, Manifest>
void for_each_section(M& manifest, Visit&& visit) {
  // The comma fold runs left to right, which is what guarantees the order. The sections differ in
  // type, so visit must be generic; a const manifest hands it const sections.
  std::apply([&](const auto&... field) { (visit(field.name, manifest.*(field.member)), ...); },
             RecordInfo<Manifest>::fields);
}

// The largest std::size_t, beyond the end of these tuples. Compare with it before going on:
// visit_field would call nothing for it and field_required would answer false, as for a defaulted
// field.
inline constexpr std::size_t no_field = static_cast<std::size_t>(-1);

// The position of the field named `key`, or no_field.
template <ManifestRecord Record>
constexpr std::size_t field_index(std::string_view key) {
  // Matching is exact and case-sensitive: in Domain, "port" fails against "vm", matches next and
  // gives 1, while "Port" gives no_field.
  for (std::size_t i = 0; i < field_names<Record>.size(); ++i) {
    if (field_names<Record>[i] == key) return i;
  }
  return no_field;
}

// Calls visit(field) with the descriptor of the field at `index`.
template <ManifestRecord Record, class Visit>
constexpr void visit_field(std::size_t index, Visit&& visit) {
  // Tuple entries differ in type and need a constant index, so the runtime index is compared with
  // each constant I. For Domain and index 1, I = 0 yields 0 and I = 1 calls visit with the port
  // field. The trailing 0 lets visit return void. The call is compiled for every field, so visit
  // must accept all their types.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (visit(std::get<I>(RecordInfo<Record>::fields)), 0) : 0), ...);
  }
  (std::make_index_sequence<field_count<Record>>{});
}

// Whether the field at `index` must be given.
template <ManifestRecord Record>
constexpr bool field_required(std::size_t index) {
  // Stays false when the index is out of range, since the visitor is then not called.
  bool result = false;
  visit_field<Record>(
      index, [&](const auto& field) { result = field.presence == FieldPresence::required; });
  return result;
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// What a reader puts in place of every defaulted field left out. The writers
// below run once per member of every resource: inlined, as the hand-written
// conditions they stand for were.
template <ManifestRecord Record>
[[gnu::always_inline]] inline const Record& default_record() {
  static const Record record{};
  return record;
}

// A writer leaves out exactly the value a reader would put in its place, so
// that reading back what was written gives the record written. A present
// optional member is written by its value.
template <class Record, class Member, class Sink>
[[gnu::always_inline]] inline void write_member(const Record& record,
                                                const Field<Record, Member>& field, Sink& sink) {
  const Member& value = record.*(field.member);
  if constexpr (is_optional_v<Member>) {
    if (value) sink.member(field.name, *value);
  } else if (field.presence == FieldPresence::required ||
             value != default_record<Record>().*(field.member)) {
    sink.member(field.name, value);
  }
}

// Calls sink.member(key, value) for each member every manifest writer emits,
// in declaration order. A Sink takes texts, integers, sets, enumerations,
// policy documents, sections and nested records.
template <ManifestRecord Record, class Sink>
void write_members(const Record& record, Sink& sink) {
  std::apply([&](const auto&... field) { (write_member(record, field, sink), ...); },
             RecordInfo<Record>::fields);
}

}  // namespace tarnhold
