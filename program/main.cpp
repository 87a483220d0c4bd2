// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/program.h"

// The arguments go on unchanged, and RunProgram's result is the exit status.
int main(int argc, char** argv) { return orlaquin::RunProgram(argc, argv); }
