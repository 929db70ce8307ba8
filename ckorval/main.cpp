#include "ckorval/entry.h"

int main(int argc, char** argv) { ckorval_main(argc, argv); }
