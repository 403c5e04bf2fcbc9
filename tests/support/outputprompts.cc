// Output's page-end and pause prompts as KitInit sets them
// (kit/output/prompthook.h), for every test of a program built with this
// file: output's own tests meet a full page and a pause code as a session
// does.
#include <gtest/gtest.h>

#include "kit/input/prompts.h"
#include "kit/output/prompthook.h"

using namespace molvan;

namespace {

class OutputPrompts : public ::testing::Environment {
 public:
  void SetUp() override { SetOutputPrompts(MorePrompt, PausePrompt); }
};

[[maybe_unused]] ::testing::Environment* const kOutputPrompts =
    ::testing::AddGlobalTestEnvironment(new OutputPrompts);

}  // namespace
