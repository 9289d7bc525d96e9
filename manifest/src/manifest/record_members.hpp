/*
 * Turns a record into a series of sink.member calls, one overload per record type, so that output
 * formats can differ in the sink and share the choice of what is written. Fields that a reader
 * requires go out unconditionally, while the others are compared with a default or tested for
 * emptiness or presence. Optional members are unwrapped before the call, so a sink needs no case
 * for them. Keys and their order repeat the RecordInfo tables by hand, so a change there must be
 * made here too.
 */
#pragma once

#include "manifest/manifest.hpp"

namespace tarnhold {

// The members every manifest writer emits for a record, in declaration order,
// each only under its condition; a value left out is the reader's default.
// A Sink takes member(key, value) for texts, integers, sets, enumerations,
// policy documents and nested records.

template <class Sink>
void write_members(const Policy& policy, Sink& sink) {
  // Empty text counts as not given, so a description of "" is not told apart from a missing one.
  if (!policy.description.empty()) sink.member("description", policy.description);
  sink.member("document", policy.document);
}

template <class Sink>
void write_members(const Guardrail& guardrail, Sink& sink) {
  if (!guardrail.description.empty()) sink.member("description", guardrail.description);
  sink.member("document", guardrail.document);
}

template <class Sink>
void write_members(const Role& role, Sink& sink) {
  if (!role.description.empty()) sink.member("description", role.description);
  if (!role.policies.empty()) sink.member("policies", role.policies);
}

template <class Sink>
void write_members(const NixConf& nixconf, Sink& sink) {
  if (!nixconf.description.empty()) sink.member("description", nixconf.description);
  sink.member("source", nixconf.source);
  sink.member("attr", nixconf.attr);
  // Tests presence, not content: a policy that holds null or an empty array is still written.
  if (nixconf.policy) sink.member("policy", *nixconf.policy);
}

template <class Sink>
void write_members(const Vm& vm, Sink& sink) {
  sink.member("nixconf", vm.nixconf);
  sink.member("role", vm.role);
  // The test is against the default and not against zero. A value given explicitly but equal to
  // the default is dropped, and reading the output back restores the same number.
  if (vm.vcpus != Vm::default_vcpus) sink.member("vcpus", vm.vcpus);
  if (vm.memory_mib != Vm::default_memory_mib) sink.member("memory_mib", vm.memory_mib);
  // A disk of "" is present and therefore written, unlike an empty description.
  if (vm.disk) sink.member("disk", *vm.disk);
  if (!vm.ports.empty()) sink.member("ports", vm.ports);
  if (vm.state != Vm::default_state) sink.member("state", vm.state);
}

template <class Sink>
void write_members(const Domain& domain, Sink& sink) {
  sink.member("vm", domain.vm);
  // Has no default to compare with, so port 0 is written as 0.
  sink.member("port", domain.port);
}

template <class Sink>
void write_members(const Secret& secret, Sink& sink) {
  if (!secret.description.empty()) sink.member("description", secret.description);
  if (secret.policy) sink.member("policy", *secret.policy);
}

template <class Sink>
void write_members(const SourceRef& source_ref, Sink& sink) {
  sink.member("source", source_ref.source);
  sink.member("attr", source_ref.attr);
}

template <class Sink>
void write_members(const Function& function, Sink& sink) {
  sink.member("role", function.role);
  if (function.nixconf) sink.member("nixconf", *function.nixconf);
  // Passes the nested record whole; the sink opens an object for it and can come back to the
  // SourceRef overload.
  sink.member("handler", function.handler);
  if (function.memory_mib != Function::default_memory_mib) {
    sink.member("memory_mib", function.memory_mib);
  }
  if (function.vcpus != Function::default_vcpus) sink.member("vcpus", function.vcpus);
  if (function.timeout_s != Function::default_timeout_s) {
    sink.member("timeout_s", function.timeout_s);
  }
  if (function.max_instances != Function::default_max_instances) {
    sink.member("max_instances", function.max_instances);
  }
  if (function.idle_timeout_s != Function::default_idle_timeout_s) {
    sink.member("idle_timeout_s", function.idle_timeout_s);
  }
  if (function.policy) sink.member("policy", *function.policy);
}

template <class Sink>
void write_members(const Disk& disk, Sink& sink) {
  sink.member("size_gib", disk.size_gib);
}

template <class Sink>
void write_members(const Bucket& bucket, Sink& sink) {
  // Without a policy this makes no call at all, so the sink has to open and close the object
  // itself for the bucket to appear as {}.
  if (bucket.policy) sink.member("policy", *bucket.policy);
}

template <class Sink>
void write_members(const Redrive& redrive, Sink& sink) {
  sink.member("dead_letter_queue", redrive.dead_letter_queue);
  sink.member("max_receive_count", redrive.max_receive_count);
}

template <class Sink>
void write_members(const Queue& queue, Sink& sink) {
  if (queue.visibility_timeout_s != Queue::default_visibility_timeout_s) {
    sink.member("visibility_timeout_s", queue.visibility_timeout_s);
  }
  if (queue.retention_s != Queue::default_retention_s) {
    sink.member("retention_s", queue.retention_s);
  }
  if (queue.max_message_bytes != Queue::default_max_message_bytes) {
    sink.member("max_message_bytes", queue.max_message_bytes);
  }
  if (queue.delay_s != Queue::default_delay_s) sink.member("delay_s", queue.delay_s);
  if (queue.receive_wait_s != Queue::default_receive_wait_s) {
    sink.member("receive_wait_s", queue.receive_wait_s);
  }
  // The condition covers the record as a whole. Once present, both of its members are written,
  // even a max_receive_count of 0.
  if (queue.redrive) sink.member("redrive", *queue.redrive);
  if (queue.policy) sink.member("policy", *queue.policy);
}

template <class Sink>
void write_members(const KeyAttr& key_attr, Sink& sink) {
  sink.member("name", key_attr.name);
  sink.member("type", key_attr.type);
}

template <class Sink>
void write_members(const Table& table, Sink& sink) {
  sink.member("partition_key", table.partition_key);
  if (table.sort_key) sink.member("sort_key", *table.sort_key);
  if (table.ttl_attribute) sink.member("ttl_attribute", *table.ttl_attribute);
  if (table.policy) sink.member("policy", *table.policy);
}

}  // namespace tarnhold
