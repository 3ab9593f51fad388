// The named-pipe transport on its own: who a peer runs as, the claim on an endpoint id (also
// against another process, which is killed), and a connection between the two ends of a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "connect.h"
#include "endpoint_claim.h"
#include "failure.h"
#include "ipc/ipc_channel.h"
#include "listener.h"
#include "pipe_names.h"
#include "pipe_transport.h"
#include "stream.h"
#include "user_sid.h"
#include "wait_set.h"

#include <sddl.h>

namespace {

using namespace ipc_detail;

constexpr auto PATIENCE = std::chrono::seconds(10);
const wchar_t* const CHILD_VARIABLE = L"NUVO_IPC_PIPE_TEST_HOLD";

// Started again with CHILD_VARIABLE set, this executable holds that endpoint until it is killed,
// before any test runs.
struct CEndpointHolder {
  CEndpointHolder() {
    wchar_t value[32];
    DWORD length = ::GetEnvironmentVariableW(CHILD_VARIABLE, value, 32);
    if (length == 0 || length >= 32) return;
    unsigned int id = static_cast<unsigned int>(std::wcstoul(value, nullptr, 10));
    CWaitSet waitSet;
    CEndpointClaim claim;
    CListener listener;
    if (!waitSet.Open() || !claim.Claim(id, listener) || !listener.Start(waitSet)) {
      ::ExitProcess(2);
    }
    for (;;) {
      CStream taken;
      while (listener.Accept(taken) == AcceptResult::ACCEPTED) taken = CStream();
      waitSet.Clear();
      waitSet.WatchListener(listener, true);
      waitSet.Wait(-1);
    }
  }
} g_holder;

unsigned int NextId() {
  static unsigned int next = 0;
  return 500000 + (::GetCurrentProcessId() % 10000) * 64 + next++ % 64;
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// S-1-5-21-1-2-3-1001: a user of a domain that does not exist.
std::vector<BYTE> StrangerSid() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID made = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1001, 0, 0, 0, &made)) return {};
  auto* first = static_cast<BYTE*>(made);
  std::vector<BYTE> sid(first, first + ::GetLengthSid(made));
  ::FreeSid(made);
  return sid;
}

TEST(IpcPipeTransport, TheSidCheckAcceptsOnlyTheTokensOwnUser) {
  HANDLE raw = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
  CUniqueHandle token(raw);
  ASSERT_FALSE(OwnUserSid().empty());
  ASSERT_EQ(OwnUserSidText().rfind(L"S-1-", 0), 0u);
  struct Case {
    const char* name;
    std::vector<BYTE> sid;
    bool same;
  };
  const Case cases[] = {
      {"own user", OwnUserSid(), true},
      {"SYSTEM", WellKnownSid(WinLocalSystemSid), false},
      {"Everyone", WellKnownSid(WinWorldSid), false},
      {"a stranger", StrangerSid(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.sid.empty());
    EXPECT_EQ(TokenUserIs(token.Get(), c.sid.data()), c.same);
  }
  EXPECT_FALSE(TokenUserIs(token.Get(), nullptr));
  EXPECT_FALSE(TokenUserIs(nullptr, OwnUserSid().data())) << "an unreadable token is no match";
  EXPECT_TRUE(ProcessRunsAs(::GetCurrentProcessId(), OwnUserSid().data()));
  EXPECT_FALSE(ProcessRunsAs(::GetCurrentProcessId(), StrangerSid().data()));
}

DWORD OwnSession() {
  DWORD session = 0;
  EXPECT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  return session;
}

// Pipe names are machine-wide and the lock is the session's, so the pipe's name carries both
// the user and the session.
TEST(IpcPipeTransport, TheNamesCarryTheUserAndThePipesTheSessionToo) {
  const std::wstring sid = OwnUserSidText();
  const std::wstring session = std::to_wstring(OwnSession());
  EXPECT_EQ(PipeName(42), L"\\\\.\\pipe\\nuvo-ipc-" + sid + L"-s" + session + L"-42");
  EXPECT_EQ(LockName(42), L"Local\\nuvo-ipc-" + sid + L"-42");
  EXPECT_NE(PipeNameInSession(OwnSession() + 1, 42), PipeName(42));
}

// A worker of the same user in another session serves the same id under its own session's
// name: it neither keeps this session's registrant from listening nor answers this session.
TEST(IpcPipeTransport, AnotherSessionsEndpointOfTheSameIdIsNotThisSessions) {
  unsigned int id = NextId();
  CPrivateSecurity security;
  ASSERT_TRUE(security.Make());
  CUniqueHandle elsewhere =
      MakePipeInstance(PipeNameInSession(OwnSession() + 1, id), security.Attributes(), true);
  ASSERT_TRUE(elsewhere.Valid());
  CStream none;
  EXPECT_EQ(ConnectEndpoint(id, nullptr, none, nullptr), ConnectResult::ABSENT);

  CWaitSet waitSet;
  ASSERT_TRUE(waitSet.Open());
  CEndpointClaim claim;
  CListener listener;
  ASSERT_TRUE(claim.Claim(id, listener)) << Failure();
  ASSERT_TRUE(listener.Start(waitSet));
  CStream client;
  ASSERT_EQ(ConnectEndpoint(id, nullptr, client, nullptr), ConnectResult::CONNECTED) << Failure();
  CStream accepted;
  bool taken = false;
  for (auto deadline = Clock::now() + PATIENCE; !taken && Clock::now() < deadline;) {
    taken = listener.Accept(accepted) == AcceptResult::ACCEPTED;
    waitSet.Clear();
    waitSet.WatchListener(listener, true);
    if (!taken) waitSet.Wait(100);
  }
  EXPECT_TRUE(taken) << "this session's listener did not get the client";
  // The other session's one instance is still free for a client of its own.
  CUniqueHandle theirs(::CreateFileW(PipeNameInSession(OwnSession() + 1, id).c_str(),
                                     GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
  EXPECT_TRUE(theirs.Valid()) << ::GetLastError();
}

// A pipe of an endpoint's name whose every instance is taken, with the endpoint's lock
// (registered, busy), without it (another user's pipe, made once the endpoint was gone and kept
// busy: no endpoint), or with a lock of that name that the user does not own (made by another
// user of the session: no endpoint). The owner stands for the other user here: Wine has one.
TEST(IpcPipeTransport, ABusyPipeIsAnEndpointOnlyWithTheUsersOwnLock) {
  struct Case {
    const char* name;
    const wchar_t* lockSecurity;  // null: no lock
    bool exists;
  };
  const std::wstring own = L"O:" + OwnUserSidText() + L"D:P(A;;GA;;;WD)";
  const Case cases[] = {
      {"no lock", nullptr, false},
      {"a lock owned by Administrators", L"O:BAD:P(A;;GA;;;WD)", false},
      {"a lock owned by SYSTEM", L"O:SYD:P(A;;GA;;;WD)", false},
      {"the user's own lock", own.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned int id = NextId();
    CUniqueHandle lock;
    if (c.lockSecurity != nullptr) {
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          c.lockSecurity, SDDL_REVISION_1, &descriptor, nullptr));
      SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
      lock.Reset(::CreateMutexW(&attributes, FALSE, LockName(id).c_str()));
      DWORD error = ::GetLastError();
      ::LocalFree(descriptor);
      if (!lock.Valid() && error == ERROR_INVALID_OWNER) {
        std::printf("skipped %s: this token may not name that owner\n", c.name);
        continue;
      }
      ASSERT_TRUE(lock.Valid()) << error;
    }
    // One instance, default security, taken by a client of its own.
    CUniqueHandle squatter(::CreateNamedPipeW(PipeName(id).c_str(), PIPE_ACCESS_DUPLEX,
                                              PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                              nullptr));
    ASSERT_TRUE(squatter.Valid()) << ::GetLastError();
    CUniqueHandle taken(::CreateFileW(PipeName(id).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(taken.Valid()) << ::GetLastError();

    CStream probe;
    EXPECT_EQ(ConnectEndpoint(id, nullptr, probe, nullptr),
              c.exists ? ConnectResult::BUSY : ConnectResult::ABSENT)
        << Failure();
    unsigned long pid = 123;
    EXPECT_EQ(CIPCChannel::IsExist(id, &pid), c.exists);
    EXPECT_EQ(pid, 0u);
  }
}

TEST(IpcPipeTransport, ASecondOwnerOfAnEndpointIsRefusedUntilTheFirstLetsGo) {
  unsigned int id = NextId();
  CListener first;
  auto claim = std::make_unique<CEndpointClaim>();
  ASSERT_TRUE(claim->Claim(id, first)) << Failure();

  CListener second;
  CEndpointClaim rival;
  EXPECT_FALSE(rival.Claim(id, second));
  EXPECT_EQ(Failure(), "endpoint " + std::to_string(id) + " is held by another process");
  CEndpointClaim other;
  EXPECT_TRUE(other.Claim(NextId(), second)) << "another id is free: " << Failure();

  first.Close();
  claim.reset();
  CListener again;
  EXPECT_TRUE(rival.Claim(id, again)) << Failure();
}

TEST(IpcPipeTransport, AnEndpointOfAnotherProcessIsTakenUntilItIsKilledThenAbsentAtOnce) {
  unsigned int id = NextId();
  std::wstring exe(32768, L'\0');
  exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
  std::wstring commandLine = L"\"" + exe + L"\"";
  ASSERT_TRUE(::SetEnvironmentVariableW(CHILD_VARIABLE, std::to_wstring(id).c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL started = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(CHILD_VARIABLE, nullptr);
  ASSERT_TRUE(started);
  CUniqueHandle process(child.hProcess);
  CUniqueHandle thread(child.hThread);

  unsigned long pid = 0;
  ConnectResult result = ConnectResult::ABSENT;
  for (auto deadline = Clock::now() + PATIENCE; Clock::now() < deadline;) {
    CStream probe;
    result = ConnectEndpoint(id, nullptr, probe, &pid);
    if (result == ConnectResult::CONNECTED) break;
    ASSERT_EQ(::WaitForSingleObject(process.Get(), 20), WAIT_TIMEOUT) << "the holder ended";
  }
  ASSERT_EQ(result, ConnectResult::CONNECTED) << Failure();
  EXPECT_EQ(pid, child.dwProcessId);
  CListener listener;
  CEndpointClaim rival;
  EXPECT_FALSE(rival.Claim(id, listener));
  EXPECT_EQ(Failure(), "endpoint " + std::to_string(id) + " is held by another process");

  ASSERT_TRUE(::TerminateProcess(process.Get(), 9));
  ASSERT_EQ(::WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
  CStream none;
  EXPECT_EQ(ConnectEndpoint(id, nullptr, none, nullptr), ConnectResult::ABSENT) << "at once";
  EXPECT_TRUE(rival.Claim(id, listener)) << Failure();
}

// Both ends of one connection to a fresh endpoint, each tied to its own wait set.
class CPipeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    id = NextId();
    ASSERT_TRUE(serverSet.Open() && clientSet.Open());
    ASSERT_TRUE(claim.Claim(id, listener)) << Failure();
    ASSERT_TRUE(listener.Start(serverSet));
  }

  // Waits on set for what stream is watched for, at most a tenth of a second.
  static void WaitOn(CWaitSet& set, CStream& stream, bool forReading, bool forWriting) {
    set.Clear();
    set.Watch(stream, forReading, forWriting);
    set.Wait(100);
  }

  bool AcceptOne(CStream& stream) {
    auto deadline = Clock::now() + PATIENCE;
    while (Clock::now() < deadline) {
      if (listener.Accept(stream) == AcceptResult::ACCEPTED) return true;
      serverSet.Clear();
      serverSet.WatchListener(listener, true);
      serverSet.Wait(100);
    }
    return false;
  }

  void Connect(CStream& client, CStream& server) {
    ASSERT_TRUE(ConnectEndpointUntil(id, Clock::now() + PATIENCE, clientSet, client)) << Failure();
    ASSERT_TRUE(AcceptOne(server));
  }

  // Everything until size bytes came, or the end, or the patience ran out.
  static std::vector<std::uint8_t> ReceiveUpTo(CStream& stream, CWaitSet& set, std::size_t size,
                                               IoStatus& last) {
    std::vector<std::uint8_t> all;
    std::uint8_t buffer[65536];
    auto deadline = Clock::now() + PATIENCE;
    while (all.size() < size && Clock::now() < deadline) {
      std::size_t n = 0;
      last = stream.Receive(buffer, sizeof buffer, n);
      if (last == IoStatus::CLOSED) break;
      if (last == IoStatus::DONE) {
        all.insert(all.end(), buffer, buffer + n);
      } else {
        WaitOn(set, stream, true, false);
      }
    }
    return all;
  }

  static bool SendAll(CStream& stream, CWaitSet& set, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    auto deadline = Clock::now() + PATIENCE;
    while (done < data.size() && Clock::now() < deadline) {
      std::size_t n = 0;
      switch (SendSome(stream, data.data() + done, data.size() - done, n)) {
        case IoStatus::DONE:
          done += n;
          break;
        case IoStatus::WOULD_BLOCK:
          WaitOn(set, stream, false, true);
          break;
        case IoStatus::CLOSED:
          return false;
      }
    }
    return done == data.size();
  }

  unsigned int id = 0;
  CWaitSet serverSet;
  CWaitSet clientSet;
  CEndpointClaim claim;
  CListener listener;
};

TEST_F(CPipeFixture, BytesCrossInBothDirectionsInOrderAndEachEndKnowsItsPeer) {
  CStream client;
  CStream server;
  Connect(client, server);
  EXPECT_TRUE(server.PeerIsSameUser());
  EXPECT_TRUE(client.PeerIsSameUser());
  unsigned long pid = 0;
  CStream probe;
  ASSERT_EQ(ConnectEndpoint(id, nullptr, probe, &pid), ConnectResult::CONNECTED) << Failure();
  EXPECT_EQ(pid, ::GetCurrentProcessId());

  // Much more than the pipe and the stream buffer hold: the writer must wait for the reader.
  std::vector<std::uint8_t> request(3 * 1024 * 1024 + 7);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i * 31);
  bool sent = false;
  std::thread writer([&] { sent = SendAll(client, clientSet, request); });
  IoStatus last = IoStatus::WOULD_BLOCK;
  auto arrived = ReceiveUpTo(server, serverSet, request.size(), last);
  writer.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(arrived == request) << arrived.size() << " of " << request.size() << " bytes";

  std::vector<std::uint8_t> reply{1, 2, 3, 4};
  ASSERT_TRUE(SendAll(server, serverSet, reply));
  EXPECT_EQ(ReceiveUpTo(client, clientSet, reply.size(), last), reply) << static_cast<int>(last);
  auto deadline = Clock::now() + PATIENCE;
  while (!client.Drained() && Clock::now() < deadline) WaitOn(clientSet, client, false, true);
  EXPECT_TRUE(client.Drained());
}

TEST_F(CPipeFixture, AnEndThatGoesAwayIsSeenByTheOther) {
  {
    CStream client;
    CStream server;
    Connect(client, server);
    client = CStream();  // closed
    IoStatus last = IoStatus::DONE;
    EXPECT_TRUE(ReceiveUpTo(server, serverSet, 1, last).empty());
    EXPECT_EQ(last, IoStatus::CLOSED);
  }
  CStream client;
  CStream server;
  Connect(client, server);
  EXPECT_FALSE(client.PeerGone());
  server.Shutdown();
  auto deadline = Clock::now() + PATIENCE;
  while (!client.PeerGone() && Clock::now() < deadline) WaitOn(clientSet, client, false, false);
  EXPECT_TRUE(client.PeerGone());
  std::size_t n = 0;
  std::uint8_t byte = 0;
  EXPECT_EQ(SendSome(client, &byte, 1, n), IoStatus::CLOSED);
}

TEST_F(CPipeFixture, TakenInstancesMakeTheEndpointBusyAndAClosedOneIsAbsentAtOnce) {
  // Clients the endpoint has not taken yet hold every listening instance.
  std::vector<CStream> waiting;
  ConnectResult result = ConnectResult::CONNECTED;
  for (int i = 0; i < 64 && result == ConnectResult::CONNECTED; ++i) {
    CStream client;
    result = ConnectEndpoint(id, nullptr, client, nullptr);
    if (result == ConnectResult::CONNECTED) waiting.push_back(std::move(client));
  }
  EXPECT_EQ(result, ConnectResult::BUSY);
  EXPECT_FALSE(waiting.empty());
  unsigned long pid = 123;
  EXPECT_TRUE(CIPCChannel::IsExist(id, &pid)) << "a registered endpoint that is busy";
  EXPECT_EQ(pid, 0u);
  // Taking one makes room again.
  CStream server;
  ASSERT_TRUE(AcceptOne(server));
  CStream late;
  EXPECT_TRUE(ConnectEndpointUntil(id, Clock::now() + PATIENCE, clientSet, late)) << Failure();

  listener.Close();
  server = CStream();
  claim.Release();
  waiting.clear();
  late = CStream();
  CStream none;
  EXPECT_EQ(ConnectEndpoint(id, nullptr, none, nullptr), ConnectResult::ABSENT);
  EXPECT_NE(Failure().find("nothing listens on \\\\.\\pipe\\nuvo-ipc-S-1-"), std::string::npos)
      << Failure();
}

}  // namespace
