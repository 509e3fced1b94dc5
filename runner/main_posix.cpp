// The POSIX entry point: the arguments are the bytes given, UTF-8 in practice.
#include "runner/runner_main.h"

int main(int argc, char** argv) {
    return RunnerMain(argc, argv);
}
