#pragma once

#include <fmt/format.h>

#include "client/api_records.hpp"
#include "common/debug_quote.hpp"
#include "common/io.hpp"

namespace tarnhold {

// The export's remarks, "note: {}" each, on standard error, with their
// controls escaped like every text of the platform's.
inline void print_export_notes(const Export& exported) {
  for (const auto& note : exported.notes)
    (void)print_err(fmt::format("note: {}\n", escape_controls(note)));
}

}  // namespace tarnhold
