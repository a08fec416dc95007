// The one budget for the answers that wait for their clients: room is
// given up to its limit and no further, what an answer takes when rendered
// replaces what it asked for, what is there already counts room or not, and
// every hold gives its bytes back once, when it goes.
#include "http/answer_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace player;

namespace {

TEST(AnswerBudget, HoldsUpToItsLimitAndGivesBackWhatGoes) {
  answerBudget budget(100);
  auto page = budget.tryHold(60);
  ASSERT_TRUE(page);
  auto second = budget.tryHold(40);  // exactly to the limit
  ASSERT_TRUE(second);
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_FALSE(budget.tryHold(1));
  EXPECT_FALSE(budget.tryHold(101));

  page->resize(10);  // the rendered page keeps only what it takes
  EXPECT_EQ(budget.held(), 50u);
  auto small = budget.holdAnyway(70);  // there already: counted past the limit
  EXPECT_EQ(budget.held(), 120u);
  EXPECT_FALSE(budget.tryHold(1));
  second->resize(45);  // and a page larger than it asked for, likewise
  EXPECT_EQ(budget.held(), 125u);

  {
    auto moved = std::move(small);
    EXPECT_EQ(budget.held(), 125u);
  }
  EXPECT_EQ(budget.held(), 55u);
  second.reset();
  page = std::nullopt;
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_TRUE(budget.tryHold(100));
  EXPECT_EQ(budget.held(), 0u);  // the hold went with the expression
}

}  // namespace
