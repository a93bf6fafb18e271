#pragma once

#include <string>

namespace standin {

// Starts the program with the one argument, without a shell, and reaps it when it ends; its
// standard input is empty and its standard output goes to standard error, so it cannot reach
// the console. Answers false, with a diagnostic, when the program cannot be started.
bool runOpener(const std::string& program, const std::string& argument);

}  // namespace standin
