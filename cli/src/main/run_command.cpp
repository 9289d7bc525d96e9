#include "main/run_command.hpp"

namespace tarnhold {
namespace {

struct CommandName {
  const char* operator()(const PlanOptions&) const { return "plan"; }
  const char* operator()(const ApplyOptions&) const { return "apply"; }
  const char* operator()(const ExportOptions&) const { return "export"; }
  const char* operator()(const PullOptions&) const { return "pull"; }
  const char* operator()(const UnlockOptions&) const { return "unlock"; }
};

}  // namespace

std::expected<void, AppError> run_command(Args args, EventLoop&) {
  return std::unexpected(AppError::message(
      std::string("the ") + std::visit(CommandName{}, args.command) + " command is not built yet"));
}

}  // namespace tarnhold
