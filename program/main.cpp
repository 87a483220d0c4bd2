#include "program/program.h"

int main(int argc, char** argv) { return orlaquin::RunProgram(argc, argv); }
