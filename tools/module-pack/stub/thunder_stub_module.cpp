// The shared object inside the Thunder module's companion and support images. The Thunder SDK
// stand-in never runs them; they exist so that the module folder has the files, signatures and
// digests that the worker checks.
extern "C" __attribute__((visibility("default"))) int NuvoThunderModuleStub() { return 0; }
