// What a failed call says: a folder or socket path that cannot be used is told apart from an
// endpoint that another process holds, and the text names the path and what is wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ipc/ipc_channel.h"
#include "ipc_test_support.h"

namespace {

using namespace ipc_test;

class CNullHandler : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData&) override { return CIPCData(nullptr); }
};

CIPCData Named(const char* name) {
  CIPCData data;
  IPC::CWriter(data).Write(name);
  return data;
}

// Points XDG_RUNTIME_DIR at another folder for the life of the object.
class CRuntimeDirOverride {
 public:
  explicit CRuntimeDirOverride(const std::string& dir) : saved(RuntimeDir()) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~CRuntimeDirOverride() { ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }

 private:
  std::string saved;
};

// A new folder of this test's own, named from pattern (ending in XXXXXX).
std::string NewFolder(const std::string& pattern) {
  std::string path = RuntimeDir() + "/" + pattern;
  return ::mkdtemp(path.data()) != nullptr ? path : std::string();
}

struct FolderCase {
  const char* name;
  bool needsRoot;
  // Makes <base>/nuvo-ipc unusable.
  std::function<void(const std::string& base, const std::string& folder)> spoil;
  const char* reason;
};

const FolderCase FOLDER_CASES[] = {
    {"squatted_by_another_user", true,
     [](const std::string&, const std::string& folder) {
       ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
       ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
     },
     "belongs to user 65534"},
    {"open_to_others", false,
     [](const std::string&, const std::string& folder) {
       ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
       ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
     },
     "has mode 0755"},
    {"symbolic_link", false,
     [](const std::string& base, const std::string& folder) {
       ASSERT_EQ(::mkdir((base + "/elsewhere").c_str(), 0700), 0);
       ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), folder.c_str()), 0);
     },
     "is a symbolic link"},
    {"a_file", false,
     [](const std::string&, const std::string& folder) {
       FILE* f = std::fopen(folder.c_str(), "w");
       ASSERT_NE(f, nullptr);
       std::fclose(f);
     },
     "is not a folder"},
};

TEST(IpcFailureText, AnUntrustedFolderIsNamedWithItsDefect) {
  for (const FolderCase& c : FOLDER_CASES) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::string base = NewFolder("folder-case-XXXXXX");
    ASSERT_FALSE(base.empty());
    std::string folder = base + "/nuvo-ipc";
    c.spoil(base, folder);
    CRuntimeDirOverride runtime(base);

    CIPCChannel channel;
    CNullHandler handler;
    EXPECT_FALSE(channel.Register(NextId(), &handler));
    std::string text = CIPCChannel::LastFailure();
    EXPECT_NE(text.find(folder), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.find("held by another"), std::string::npos) << text;

    EXPECT_FALSE(channel.Post(NextId(), Named("seq")));
    EXPECT_NE(CIPCChannel::LastFailure().find(c.reason), std::string::npos);
    EXPECT_FALSE(CIPCChannel::IsExist(NextId(), nullptr));
  }
}

TEST(IpcFailureText, ASocketPathTooLongForTheAddressIsNamedWithItsLimit) {
  std::string base = NewFolder(std::string(94, 'l') + "XXXXXX");
  ASSERT_FALSE(base.empty());
  CRuntimeDirOverride runtime(base);
  unsigned int id = NextId();
  std::string socket = base + "/nuvo-ipc/" + std::to_string(id) + ".sock";

  CIPCChannel channel;
  CNullHandler handler;
  EXPECT_FALSE(channel.Register(id, &handler));
  std::string text = CIPCChannel::LastFailure();
  EXPECT_NE(text.find(socket), std::string::npos) << text;
  EXPECT_NE(text.find("107"), std::string::npos) << text;
  EXPECT_EQ(text.find("held by another"), std::string::npos) << text;

  EXPECT_FALSE(channel.Post(id, Named("seq")));
  EXPECT_NE(CIPCChannel::LastFailure().find(socket), std::string::npos);
  EXPECT_FALSE(CIPCChannel::IsExist(id, nullptr));
}

TEST(IpcFailureText, ATakenIdSaysSoAndASuccessClearsTheText) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  CIPCChannel channel;
  CNullHandler handler;
  EXPECT_FALSE(channel.Register(id, &handler));
  EXPECT_EQ(CIPCChannel::LastFailure(),
            "endpoint " + std::to_string(id) + " is held by another process");
  EXPECT_TRUE(channel.Post(id, Named("seq")));
  EXPECT_EQ(CIPCChannel::LastFailure(), "");
}

}  // namespace
