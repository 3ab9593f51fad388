// Holds an IPC endpoint and pumps messages until killed: a stand-in for the platform client in
// tests of the worker's lifetime. With --record it is a client that knows only the wire format:
// it writes every message it receives to standard output, one line each, as the name and then
// each UTF-16 item that follows it, tab-separated, with a backslash, a tab and a line feed in an
// item written as \\, \t and \n; an item that is not a UTF-16 string shows as "<not a string>"
// and ends the line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipc/ipc_channel.h"
#include "platform/code_page.h"
#include "platform/message_loop_frame.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

class CHolder : public IIPCHandler {
 public:
  explicit CHolder(bool record) : record(record) {}
  CIPCData OnReceive(const CIPCData& message) override {
    if (record) Record(message);
    return CIPCData(nullptr);
  }

 private:
  static void Record(const CIPCData& message) {
    IPC::CReader reader(message);
    const char* name = nullptr;
    std::string line = reader.Read(name) && name != nullptr ? Escaped(name) : "<no name>";
    while (!reader.EndOfData()) {
      const char16_t* item = nullptr;
      if (!reader.Read(item) || item == nullptr) {
        line += "\t<not a string>";
        break;
      }
      line += "\t" + Escaped(platform::WideToUtf8(item));
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  bool record;
};

}  // namespace

int main(int argc, char** argv) {
  const bool record = argc == 3 && std::strcmp(argv[2], "--record") == 0;
  if (argc != 2 && !record) return 2;
  CHolder handler(record);
  CIPCChannel channel;
  if (!channel.Register(static_cast<unsigned int>(std::atoi(argv[1])), &handler)) return 1;
  platform::CMessageLoop loop;
  return loop.Run();
}
