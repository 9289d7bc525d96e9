#pragma once

namespace tarnhold {

// The whole program: builds the event loop, parses the command line, runs the
// command and gives the exit status.
int run_program(int argc, char** argv);

}  // namespace tarnhold
