#include "apply/progress_printer.hpp"

#include <fmt/format.h>

#include "common/io.hpp"
#include "plan/plan_text.hpp"

namespace tarnhold {

void StdoutProgressPrinter::print_step(std::size_t index, const Step& step) const {
  // A progress line that cannot be written changes nothing about the apply.
  (void)print_out(fmt::format("[{}/{}] {}\n", index + 1, step_count_, render_step_line(step)));
}

}  // namespace tarnhold
