#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/error.hpp"

namespace json {

class Value;

// The messages of the record-reading rules, shared by every record read from
// JSON. They carry no position; the text reader stamps one on them.

Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {}, expected {}"
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_field(std::string_view key, std::span<const std::string_view> fields);
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// The list form of the expected names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);

// "struct Vm with 7 elements", "struct Disk with 1 element": what a record in
// array form expects when an element for a required field is missing.
std::string array_length_expectation(std::string_view expecting, std::size_t fields);

// "2 elements in sequence", "1 element in sequence": what a buffered array
// expects when it holds more elements than were read from it.
std::string sequence_length_expectation(std::size_t read);

// How a found value is described in "invalid type" and "invalid value".
std::string describe_integer(std::uint64_t value);
std::string describe_integer(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);
std::string describe_bool(bool value);
inline constexpr std::string_view described_null = "null";
inline constexpr std::string_view described_sequence = "sequence";
inline constexpr std::string_view described_map = "map";
std::string describe(const Value& value);

}  // namespace json
