// Ends with 1 when it shares a console (GetConsoleCP answers only then), 0 when it has none.
#include <windows.h>

int main() { return ::GetConsoleCP() != 0 ? 1 : 0; }
