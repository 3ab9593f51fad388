// The program inside the Thunder module's companion executables on Windows. The Thunder SDK
// stand-in never starts them; they exist so that the module folder has the files, signatures
// and digests that the worker checks.
int main() { return 0; }
