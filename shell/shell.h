// The full-screen menu shell, started when NOLT gets no arguments.
#ifndef NOLT_SHELL_SHELL_H_
#define NOLT_SHELL_SHELL_H_

// Owns the process until the user confirms the exit.
[[noreturn]] void run_shell();

#endif  // NOLT_SHELL_SHELL_H_
