#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/stand_in.hpp"

// The platform's answers and the request log that the apply and fault suites
// script their platforms with.
namespace tarnhold::testing {

inline constexpr char kFirstInterrupt[] =
    "tarnhold: interrupted; releasing the project (interrupt again to exit at once)\n";

// A step whose action is the call `method` `path`; empty `effects` leave the
// member out.
inline json::Value call_step(std::string resource, std::string summary, std::string method,
                             std::string path, json::Value::Array effects = {}) {
  json::Value::Object step{
      {"resource", std::move(resource)},
      {"summary", std::move(summary)},
      {"action", json::Value::Object{{"kind", "call"},
                                     {"call", json::Value::Object{{"method", std::move(method)},
                                                                  {"path", std::move(path)}}}}},
  };
  if (!effects.empty()) step.emplace("effects", std::move(effects));
  return step;
}

// The lock's answer for apply a1 with fence 7.
inline json::Value started(json::Value plan) {
  return json::Value::Object{
      {"id", "a1"}, {"fence", 7u}, {"expires_at", 1'700'000'300'000u}, {"plan", std::move(plan)}};
}

inline json::Value error_body(std::string code, std::string detail = "") {
  return json::Value::Object{{"code", std::move(code)}, {"detail", std::move(detail)}};
}

// Each request as "METHOD path", with " [apply header value]" when it carried one.
inline std::vector<std::string> calls_to(const StandIn& target) {
  std::vector<std::string> out;
  for (const auto& request : target.requests()) {
    std::string line = request.method + " " + request.path();
    if (auto apply = request.header("corvane-apply")) line += " [" + *apply + "]";
    out.push_back(std::move(line));
  }
  return out;
}

inline std::vector<std::string> plus(std::vector<std::string> first,
                                     const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The platform's clock, in which lease ends are given.
inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tarnhold::testing
