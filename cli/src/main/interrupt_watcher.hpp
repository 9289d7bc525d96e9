#pragma once

#include "runtime/interrupt.hpp"

namespace tarnhold {

// Takes over SIGINT and SIGTERM for the rest of the process: the first one
// prints its message and sends on the returned channel, the second prints its
// message and ends the process with status 130. Called once, by apply.
InterruptReceiver start_interrupt_watcher();

}  // namespace tarnhold
