/*
 * The program entry point: run's return value is the exit code.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) { return brask::app::run(argc, argv); }
