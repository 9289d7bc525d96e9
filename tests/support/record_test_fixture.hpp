/*
 * Declares plain structs for a nested document and, for each struct, a function that returns the
 * one `Record` tying its keys to members. Each record is a function-local static, built on the
 * first call and kept until the program ends. A record that holds others asks for them while it is
 * being built, so a first call of `saved_record` also builds `manifest_record` and `plan_record`,
 * and the manifest in turn those of its sections. The manifest and everything below it ask for
 * unknown keys to be refused; `plan_record` and `saved_record` ask for them to be skipped.
 */
#pragma once

// A small manifest-shaped model that the record tests read: sections of
// records, nested and optional records, enumerations, sets and documents.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace json::fixture {

enum class VmState { running, stopped };

struct Vm {
  std::string nixconf;
  std::string role;
  std::uint32_t vcpus = 1;
  std::uint32_t memory_mib = 512;
  std::optional<std::string> disk;
  // A set, so order and repeats in the input do not matter: 443, 80, 80 and 80, 443 both end as
  // {80, 443}.
  std::set<std::uint16_t> ports;
  VmState state = VmState::running;
  // Compares member by member, so a member added above takes part in equality without a change
  // here.
  friend bool operator==(const Vm&, const Vm&) = default;
};

struct Domain {
  std::string vm;
  std::uint16_t port = 0;
};

struct Disk {
  std::uint64_t size_gib = 0;
};

struct Secret {
  std::string description;
  // Kept as a raw JSON value, whatever its shape; an empty optional stands for no policy.
  std::optional<Value> policy;
};

struct SourceRef {
  std::string source;
  std::string attr;
};

struct Function {
  std::string role;
  std::optional<std::string> nixconf;
  SourceRef handler;
  std::optional<SourceRef> fallback;
};

struct Bucket {
  std::optional<Value> policy;
};

struct Manifest {
  // These sections and the ones on the last line share `Bucket`, as an optional policy is all they
  // hold. The maps are ordered by name, so walking a section does not follow the order of the
  // document.
  std::map<std::string, Bucket> policies, guardrails, roles, nixconfs;
  std::map<std::string, Vm> vms;
  std::map<std::string, Domain> domains;
  std::map<std::string, Secret> secrets;
  std::map<std::string, Function> functions;
  std::map<std::string, Disk> disks;
  std::map<std::string, Bucket> buckets, queues, tables;
};

struct Plan {
  // Steps stay undecoded JSON values, so their inner shape is not described by any record here.
  std::vector<Value> steps;
  std::set<std::string> missing_sources;
};

struct Saved {
  Manifest manifest;
  Plan plan;
};

// Each enumerator is paired with its name in the document. One added to `VmState` needs a pair
// here as well.
inline const EnumReader<VmState>& vm_state_reader() {
  static const EnumReader<VmState> reader{{"running", VmState::running},
                                          {"stopped", VmState::stopped}};
  return reader;
}

inline const Record<Vm>& vm_record() {
  static const Record<Vm> record(
      "struct Vm", UnknownKeys::refuse, required("nixconf", &Vm::nixconf),
      required("role", &Vm::role), defaulted("vcpus", &Vm::vcpus),
      defaulted("memory_mib", &Vm::memory_mib), optional("disk", &Vm::disk),
      defaulted("ports", &Vm::ports), defaulted("state", &Vm::state, vm_state_reader()));
  return record;
}

inline const Record<Domain>& domain_record() {
  static const Record<Domain> record("struct Domain", UnknownKeys::refuse,
                                     required("vm", &Domain::vm), required("port", &Domain::port));
  return record;
}

inline const Record<Disk>& disk_record() {
  static const Record<Disk> record("struct Disk", UnknownKeys::refuse,
                                   required("size_gib", &Disk::size_gib));
  return record;
}

inline const Record<Secret>& secret_record() {
  static const Record<Secret> record("struct Secret", UnknownKeys::refuse,
                                     defaulted("description", &Secret::description),
                                     optional("policy", &Secret::policy));
  return record;
}

inline const Record<SourceRef>& source_ref_record() {
  static const Record<SourceRef> record("struct SourceRef", UnknownKeys::refuse,
                                        required("source", &SourceRef::source),
                                        required("attr", &SourceRef::attr));
  return record;
}

// `handler` and `fallback` go through the same record, so a source reference has one shape in both
// places; only the handler has to be there.
inline const Record<Function>& function_record() {
  static const Record<Function> record(
      "struct Function", UnknownKeys::refuse, required("role", &Function::role),
      optional("nixconf", &Function::nixconf),
      required("handler", &Function::handler, source_ref_record()),
      optional("fallback", &Function::fallback, source_ref_record()));
  return record;
}

inline const Record<Bucket>& bucket_record() {
  static const Record<Bucket> record("struct Bucket", UnknownKeys::refuse,
                                     optional("policy", &Bucket::policy));
  return record;
}

// Every section is declared as defaulted rather than required, so a document may name just the
// sections it uses. A new section needs a member in `Manifest` and a line here.
inline const Record<Manifest>& manifest_record() {
  static const Record<Manifest> record(
      "struct Manifest", UnknownKeys::refuse,
      defaulted("policies", &Manifest::policies, map_of(bucket_record())),
      defaulted("guardrails", &Manifest::guardrails, map_of(bucket_record())),
      defaulted("roles", &Manifest::roles, map_of(bucket_record())),
      defaulted("nixconfs", &Manifest::nixconfs, map_of(bucket_record())),
      defaulted("vms", &Manifest::vms, map_of(vm_record())),
      defaulted("domains", &Manifest::domains, map_of(domain_record())),
      defaulted("secrets", &Manifest::secrets, map_of(secret_record())),
      defaulted("functions", &Manifest::functions, map_of(function_record())),
      defaulted("disks", &Manifest::disks, map_of(disk_record())),
      defaulted("buckets", &Manifest::buckets, map_of(bucket_record())),
      defaulted("queues", &Manifest::queues, map_of(bucket_record())),
      defaulted("tables", &Manifest::tables, map_of(bucket_record())));
  return record;
}

inline const Record<Plan>& plan_record() {
  static const Record<Plan> record("struct Plan", UnknownKeys::skip,
                                   required("steps", &Plan::steps),
                                   defaulted("missing_sources", &Plan::missing_sources));
  return record;
}

// Skipping covers only the keys beside `manifest` and `plan`. The nested manifest is read by
// `manifest_record`, which keeps its own strict setting.
inline const Record<Saved>& saved_record() {
  static const Record<Saved> record("struct Saved", UnknownKeys::skip,
                                    required("manifest", &Saved::manifest, manifest_record()),
                                    required("plan", &Saved::plan, plan_record()));
  return record;
}

}  // namespace json::fixture
