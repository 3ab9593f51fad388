#include <gtest/gtest.h>

#include "fake_engine.h"
#include "shell/fail_reason_recipient.h"
#include "shell/ipc_dispatch.h"

namespace {

class Dispatch : public ::testing::Test {
 protected:
  CFakeServices services;
  CDownTaskManager manager{services};
};

CIPCData Message(const char* name, std::initializer_list<const char16_t*> strings) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  for (const char16_t* s : strings) writer.Write(s);
  return data;
}

TEST_F(Dispatch, PrefixTestIsByteWiseAndCaseSensitive) {
  EXPECT_TRUE(IsProcessCommand(Message("IPC_Process_OnDownStart", {})));
  EXPECT_TRUE(IsProcessCommand(Message("IPC_Process_", {})));
  EXPECT_FALSE(IsProcessCommand(Message("IPC_Process", {})));
  EXPECT_FALSE(IsProcessCommand(Message("ipc_process_OnDownStart", {})));
  EXPECT_FALSE(IsProcessCommand(CIPCData()));
}

TEST_F(Dispatch, StartStopResumeDelete) {
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownStart",
                                           {u"t1", u"http://h/f", u"/tmp/f"}));
  ASSERT_EQ(manager.GetTasks().size(), 1u);
  EXPECT_EQ(manager.GetTasks().at(u"t1").savePath, u"/tmp/f");
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownStop", {u"t1"}));
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownResume", {u"t1"}));
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownDelete", {u"t1"}));
  EXPECT_EQ(services.thunder.calls,
            (std::vector<std::string>{"Create 1", "Stop 1", "Start 1", "Delete 1 1"}));
  EXPECT_TRUE(manager.GetTasks().empty());
}

TEST_F(Dispatch, UnknownOrMiscasedNamesDoNothing) {
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownstart",
                                           {u"t1", u"http://h/f", u"/tmp/f"}));
  DispatchDownloadCommand(manager, Message("IPC_Process_Other", {u"t1"}));
  EXPECT_TRUE(manager.GetTasks().empty());
  EXPECT_TRUE(services.engineCreations.empty());
}

TEST_F(Dispatch, AStartWithTwoItemsRunsWithAnEmptySavePath) {
  DispatchDownloadCommand(manager, Message("IPC_Process_OnDownStart", {u"t1", u"http://h/f"}));
  ASSERT_EQ(manager.GetTasks().size(), 1u);
  EXPECT_EQ(manager.GetTasks().at(u"t1").savePath, u"");
}

CIPCData Limits(std::initializer_list<std::vector<unsigned char>> items) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("IPC_Process_OnDownSpeedLimit");
  for (const auto& bytes : items) writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  return data;
}

TEST_F(Dispatch, SpeedLimitItemsMustBeFourBytes) {
  struct Case {
    CIPCData message;
    std::int32_t down;
    std::int32_t up;
  } cases[] = {
      {Limits({{0, 0, 0, 0}, {0, 0, 0, 0}}), 1048576, 1048576},
      {Limits({{0xF4, 0x01, 0, 0}, {0, 0, 0, 0}}), 500, 1048576},
      {Limits({{0xFF, 0xFF, 0xFF, 0xFF}, {2, 0, 0, 0}}), -1, 2},
      // An 8-byte first item faults the reader: both values stay 0 and become the default.
      {Limits({{0xF4, 1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0}}), 1048576, 1048576},
      // A missing second item leaves it 0.
      {Limits({{9, 0, 0, 0}}), 9, 1048576},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    DispatchDownloadCommand(manager, c.message);
    EXPECT_EQ(manager.GetDownloadLimit(), c.down);
    EXPECT_EQ(manager.GetUploadLimit(), c.up);
  }
}

CIPCData ReasonRequest(const char* name, std::initializer_list<std::vector<unsigned char>> items) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  for (const auto& bytes : items) writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  return data;
}

TEST(FailReasonRequest, CarriesExactlyOneFourByteProcessId) {
  struct Case {
    const char* what;
    CIPCData message;
    bool isRequest;
    std::uint32_t process;
  } cases[] = {
      {"pid 4660", ReasonRequest("IPC_Process_OnDownWantFailReason", {{0x34, 0x12, 0, 0}}), true,
       0x1234},
      {"pid 0 names no one", ReasonRequest("IPC_Process_OnDownWantFailReason", {{0, 0, 0, 0}}),
       false, 0},
      {"no item", ReasonRequest("IPC_Process_OnDownWantFailReason", {}), false, 0},
      {"8 bytes", ReasonRequest("IPC_Process_OnDownWantFailReason", {{1, 0, 0, 0, 0, 0, 0, 0}}),
       false, 0},
      {"two items",
       ReasonRequest("IPC_Process_OnDownWantFailReason", {{1, 0, 0, 0}, {2, 0, 0, 0}}), false, 0},
      {"other case", ReasonRequest("IPC_Process_OnDownWantfailReason", {{1, 0, 0, 0}}), false, 0},
      {"a command", ReasonRequest("IPC_Process_OnDownStop", {{1, 0, 0, 0}}), false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t process = 0;
    EXPECT_EQ(ReadFailReasonRequest(c.message, process), c.isRequest);
    if (c.isRequest) {
      EXPECT_EQ(process, c.process);
    }
  }
}

TEST(FailReasonRecipient, OnlyTheProcessThatAskedAndStillHoldsEndpointOne) {
  std::uint32_t owner = 0;
  CFailReasonRecipient recipient([&owner] { return owner; });
  struct Step {
    std::uint32_t asks;  // 0: no new request
    std::uint32_t holder;
    bool wanted;
  };
  const Step steps[] = {
      {0, 7, false},   // holds endpoint 1 but never asked
      {7, 7, true},    // asked
      {0, 0, false},   // the holder cannot be told, or endpoint 1 is gone
      {0, 8, false},   // another process took endpoint 1 after it
      {8, 8, true},    // which asks for itself
      {0, 7, false},   // the first one's request no longer counts
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "asks " << step.asks << ", holder " << step.holder);
    if (step.asks != 0) recipient.Want(step.asks);
    owner = step.holder;
    EXPECT_EQ(recipient.IsWanted(), step.wanted);
  }
}

}  // namespace
