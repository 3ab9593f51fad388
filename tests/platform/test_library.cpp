// A small shared library for the library-loading tests. Plain C symbols and no C++ statics with
// vague linkage, so that the system really unloads it with the last reference. On Windows its
// exports, by name and by number, come from test_library.def.
static int counter = 0;

extern "C" int NuvoTestAnswer() { return 42; }

extern "C" int NuvoTestNextCount() { return ++counter; }
