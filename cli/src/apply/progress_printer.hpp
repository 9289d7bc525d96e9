#pragma once

#include <cstddef>

#include "plan/plan.hpp"

namespace tarnhold {

// Called before each step of an apply.
class ProgressPrinter {
 public:
  virtual ~ProgressPrinter() = default;
  virtual void print_step(std::size_t index, const Step& step) const = 0;
};

// "[{i+1}/{n}] {step line}" on standard output.
class StdoutProgressPrinter final : public ProgressPrinter {
 public:
  explicit StdoutProgressPrinter(const std::size_t& step_count) : step_count_(step_count) {}
  void print_step(std::size_t index, const Step& step) const override;

 private:
  const std::size_t& step_count_;
};

}  // namespace tarnhold
