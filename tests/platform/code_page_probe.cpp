// Prints what the ANSI code page of this process is and does, for tests that run it under a
// chosen locale environment (the code page is fixed at first use, so each probe is a process).
//   line 1: the code page's name
//   line 2: WideToAnsi of U+0041 U+00E9 U+20AC U+1F600, as hex bytes
//   line 3: AnsiToWide of the bytes given in argv[1] (hex), as hex UTF-16 units
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/code_page.h"

int main(int argc, char** argv) {
  std::printf("%s\n", platform::AnsiCodePageName().c_str());
  for (unsigned char c : platform::WideToAnsi(u"A\u00E9\u20AC\U0001F600")) std::printf("%02X", c);
  std::printf("\n");
  std::string input;
  const std::string hex = argc > 1 ? argv[1] : "";
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    input += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  for (char16_t unit : platform::AnsiToWide(input)) std::printf("%04X ", static_cast<unsigned>(unit));
  std::printf("\n");
  return 0;
}
