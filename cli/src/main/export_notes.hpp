#pragma once

#include <fmt/format.h>

#include "client/api_records.hpp"
#include "common/output.hpp"

namespace tarnhold {

// The export's remarks, "note: {}" each, on standard error.
inline void print_export_notes(const Export& exported) {
  for (const auto& note : exported.notes) (void)print_err(fmt::format("note: {}\n", note));
}

}  // namespace tarnhold
