// The main of every benchmark program that needs no end of its own.
#include "bench_report.h"

int main(int argc, char** argv) {
    return bench_run(argc, argv, argv[0]);
}
