#include "ckorval/entry.h"
#include "ckorval/usage.h"

int main(int argc, char** argv) {
    if (print_usage_or_version(argc, argv)) return 0;
    ckorval_main(argc, argv);
}
