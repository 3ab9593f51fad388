// A small shared object for the library-loading tests. Plain C symbols and no C++ statics with
// vague linkage, so that the system really unloads it with the last reference.
static int counter = 0;

extern "C" __attribute__((visibility("default"))) int NuvoTestAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) int NuvoTestNextCount() { return ++counter; }
