#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tarnhold {

// The member initialisers below are the defaults: what a reader puts in place
// of a key left out, and what a writer leaves out. The `default_*` constants
// name the numeric ones. Every member has an initialiser so that designated
// initialisers may leave any of them out.

enum class VmState { Running, Stopped };
enum class KeyType { S, N, B };

std::string_view vm_state_name(VmState state);
std::string_view key_type_name(KeyType type);
std::optional<VmState> vm_state_from_name(std::string_view name);
std::optional<KeyType> key_type_from_name(std::string_view name);

// A policy document: any JSON value, null included.
using PolicyDocument = json::Value;

struct Policy {
  std::string description{};
  PolicyDocument document{};

  bool operator==(const Policy&) const = default;
};

struct Guardrail {
  std::string description{};
  PolicyDocument document{};

  bool operator==(const Guardrail&) const = default;
};

struct Role {
  std::string description{};
  std::set<std::string> policies{};

  bool operator==(const Role&) const = default;
};

// A present `policy` never holds null: every reader takes null as absent.
struct NixConf {
  std::string description{};
  std::string source{};
  std::string attr{};
  std::optional<PolicyDocument> policy{};

  bool operator==(const NixConf&) const = default;
};

struct Vm {
  static constexpr std::uint32_t default_vcpus = 1;
  static constexpr std::uint32_t default_memory_mib = 512;
  static constexpr VmState default_state = VmState::Running;

  std::string nixconf{};
  std::string role{};
  std::uint32_t vcpus = default_vcpus;
  std::uint32_t memory_mib = default_memory_mib;
  std::optional<std::string> disk{};
  std::set<std::uint16_t> ports{};
  VmState state = default_state;

  bool operator==(const Vm&) const = default;
};

struct Domain {
  std::string vm{};
  std::uint16_t port = 0;

  bool operator==(const Domain&) const = default;
};

struct Secret {
  std::string description{};
  std::optional<PolicyDocument> policy{};

  bool operator==(const Secret&) const = default;
};

struct SourceRef {
  std::string source{};
  std::string attr{};

  bool operator==(const SourceRef&) const = default;
};

struct Function {
  static constexpr std::uint32_t default_memory_mib = 512;
  static constexpr std::uint32_t default_vcpus = 1;
  static constexpr std::uint32_t default_timeout_s = 30;
  static constexpr std::uint32_t default_max_instances = 4;
  static constexpr std::uint64_t default_idle_timeout_s = 300;

  std::string role{};
  std::optional<std::string> nixconf{};
  SourceRef handler{};
  std::uint32_t memory_mib = default_memory_mib;
  std::uint32_t vcpus = default_vcpus;
  std::uint32_t timeout_s = default_timeout_s;
  std::uint32_t max_instances = default_max_instances;
  std::uint64_t idle_timeout_s = default_idle_timeout_s;
  std::optional<PolicyDocument> policy{};

  bool operator==(const Function&) const = default;
};

struct Disk {
  std::uint64_t size_gib = 0;

  bool operator==(const Disk&) const = default;
};

struct Bucket {
  std::optional<PolicyDocument> policy{};

  bool operator==(const Bucket&) const = default;
};

struct Redrive {
  std::string dead_letter_queue{};
  std::uint32_t max_receive_count = 0;

  bool operator==(const Redrive&) const = default;
};

struct Queue {
  static constexpr std::uint32_t default_visibility_timeout_s = 30;
  static constexpr std::uint32_t default_retention_s = 345600;
  static constexpr std::uint32_t default_max_message_bytes = 262144;
  static constexpr std::uint32_t default_delay_s = 0;
  static constexpr std::uint32_t default_receive_wait_s = 0;

  std::uint32_t visibility_timeout_s = default_visibility_timeout_s;
  std::uint32_t retention_s = default_retention_s;
  std::uint32_t max_message_bytes = default_max_message_bytes;
  std::uint32_t delay_s = default_delay_s;
  std::uint32_t receive_wait_s = default_receive_wait_s;
  std::optional<Redrive> redrive{};
  std::optional<PolicyDocument> policy{};

  bool operator==(const Queue&) const = default;
};

struct KeyAttr {
  std::string name{};
  KeyType type = KeyType::S;

  bool operator==(const KeyAttr&) const = default;
};

struct Table {
  KeyAttr partition_key{};
  std::optional<KeyAttr> sort_key{};
  std::optional<std::string> ttl_attribute{};
  std::optional<PolicyDocument> policy{};

  bool operator==(const Table&) const = default;
};

// Each section maps resource names to records in byte order of the names.
template <class Record>
using Section = std::map<std::string, Record>;

// The members are in declaration order, the order every writer emits them.
struct Manifest {
  Section<Policy> policies{};
  Section<Guardrail> guardrails{};
  Section<Role> roles{};
  Section<NixConf> nixconfs{};
  Section<Vm> vms{};
  Section<Domain> domains{};
  Section<Secret> secrets{};
  Section<Function> functions{};
  Section<Disk> disks{};
  Section<Bucket> buckets{};
  Section<Queue> queues{};
  Section<Table> tables{};

  bool operator==(const Manifest&) const = default;
};

// A deep copy: records own everything they hold, so the copy shares nothing.
Manifest clone_manifest(const Manifest& manifest);

}  // namespace tarnhold
