// The door reaches a telnet caller: the report on the caller's screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/remote_board.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using e2e::RemoteBoard;

class SerialDoorTest : public ::testing::TestWithParam<int> {};

TEST_P(SerialDoorTest, TheReportReachesATelnetCaller) {
  testing_support::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(board::WriteBoard(RemoteBoard(GetParam()), dir.path(), &error)) << error;
  e2e::TestCaller caller;
  e2e::RunOptions o;
  o.args = {"1", "3"};
  o.cwd = dir.path();
  o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
           {"MOLVAN_COM1", caller.Wiring()}};
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  // The cleared screen: the title on row 1, the table below it.
  EXPECT_EQ(caller.Row(1), "                       The Top 3 Best Message Writers!");
  EXPECT_EQ(caller.Row(3), " N#  User                    Location                    Messages        Calls");
  EXPECT_EQ(caller.Row(5), "  1. Ann Lee                 Oslo                           1.200          300");
  EXPECT_EQ(caller.Row(4), std::string(79, '-'));
  EXPECT_THAT(caller.Row(9), ::testing::HasSubstr("Total Messages Posted: [  5.000]"));
  // In colour: the first name in yellow (@X0E), the title in blue (@X01).
  int fg, bg;
  caller.CellColour(5, 6, fg, bg);
  EXPECT_EQ(fg, 11) << "bright yellow";
  caller.CellColour(1, 24, fg, bg);
  EXPECT_EQ(fg, 4) << "blue";
}

INSTANTIATE_TEST_SUITE_P(Drivers, SerialDoorTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Fossil" : "Uart"; });

}  // namespace
