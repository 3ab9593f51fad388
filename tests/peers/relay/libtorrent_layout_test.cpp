#include "libtorrent_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(LibtorrentLayout, ClassesAgreeWhicheverStandardHeaderComesFirst) {
  const auto stdintFirst = relay_swarm_probe::LayoutWithStdintFirst();
  const auto stddefFirst = relay_swarm_probe::LayoutWithStddefFirst();
  // Only informative: on 32-bit MinGW the two differ, which is what the rest must survive.
  RecordProperty("max_align_t",
                 std::to_string(stdintFirst.maxAlign) + "/" + std::to_string(stddefFirst.maxAlign));
  EXPECT_EQ(stdintFirst.handlerStorage, stddefFirst.handlerStorage);
  EXPECT_EQ(stdintFirst.handlerStorageAlign, stddefFirst.handlerStorageAlign);
  EXPECT_EQ(stdintFirst.listenSocket, stddefFirst.listenSocket);
  EXPECT_EQ(stdintFirst.sessionImpl, stddefFirst.sessionImpl);
}

}  // namespace
