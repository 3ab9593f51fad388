/*
 * Builds serialized messages, passes them to the command dispatcher and checks what reaches the
 * download manager. A message is a command name followed by its items in the order the command
 * reads them, as strings or as raw bytes. The results are read from the manager's table and limits
 * and from the calls the fake engine recorded.
 */
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "shell/ipc_dispatch.h"

namespace {

class Dispatch : public ::testing::Test {
 protected:
  CFakeServices services;
  CDownTaskManager manager{services};
};

// The name is written as a narrow string and the items as UTF-16, in the order given.
CIPCData Message(const char* name, std::initializer_list<const char16_t*> strings) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  for (const char16_t* s : strings) writer.Write(s);
  return data;
}

TEST_F(Dispatch, PrefixTestIsByteWiseAndCaseSensitive) {
  EXPECT_TRUE(IsProcessCommand(Message("IPC_Process_OnDownStart", {})));
  // The bare prefix is enough, but its last underscore is part of it. An empty message has no name
  // and is no command.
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
  // All four commands act on handle 1, so the id in each message led to the same task.
  EXPECT_EQ(services.thunder.calls,
            (std::vector<std::string>{"Create 1", "Stop 1", "Start 1", "Delete 1 1"}));
  EXPECT_TRUE(manager.GetTasks().empty());
}

TEST_F(Dispatch, UnknownOrMiscasedNamesDoNothing) {
  // Differs from the real command only in the small s of start, which is enough to make it
  // unknown.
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

// Writes each item as raw bytes with its own length, so a test can send one of the wrong size.
CIPCData Limits(std::initializer_list<std::vector<unsigned char>> items) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("IPC_Process_OnDownSpeedLimit");
  for (const auto& bytes : items) writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  return data;
}

// Items are read as little-endian 32-bit numbers: F4 01 00 00 is 0x01F4, or 500, and four FF bytes
// are -1. Zero becomes the default, but -1 is kept.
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
  // The manager is shared by the cases; each message sets both limits, so no value is left over
  // from the case before.
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    DispatchDownloadCommand(manager, c.message);
    EXPECT_EQ(manager.GetDownloadLimit(), c.down);
    EXPECT_EQ(manager.GetUploadLimit(), c.up);
  }
}

}  // namespace
