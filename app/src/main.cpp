#include "shell/run_app.hpp"

int main() { return vusk::run_app(); }
