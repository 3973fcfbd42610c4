/*
 * Enters the program, delegating all work and returning its exit status unchanged.
 */
#include "app/launch.h"

int main(int argc, char** argv) {
    return sorvane::launchFromCommandLine(argc, argv);
}
