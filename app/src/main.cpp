/*
 * Starts the program; run_app's return value becomes the exit status.
 */
#include "shell/run_app.hpp"

int main(int argc, char** argv) { return vusk::run_app(argc, argv); }
