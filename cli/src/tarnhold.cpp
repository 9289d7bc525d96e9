/*
 * Passes the command line to run_program and returns its result as the exit status.
 */
#include "main/entry.hpp"

int main(int argc, char** argv) {
  return tarnhold::run_program(argc, argv);
}
