#include "task/output_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tabulon {
namespace {

OutputLine line(std::string text) { return OutputLine{std::move(text)}; }

TEST(OutputLog, KeepsAtMost1001LinesDroppingTheOldest) {
  OutputLog log;
  for (int i = 0; i < 1000; ++i) log.add_line(line(std::to_string(i)));
  EXPECT_EQ(log.size(), 1000u);
  log.add_line(line("1000"));
  ASSERT_EQ(log.size(), 1001u);
  EXPECT_EQ(log.snapshot().front().text, "0");
  log.add_line(line("1001"));
  const auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.front().text, "1");
  EXPECT_EQ(lines.back().text, "1001");
  EXPECT_EQ(log.added(), 1002u);
}

TEST(OutputLog, TwoThreadsKeepTheirOrderAndTheBound) {
  OutputLog log;
  // The callback runs outside the lock: reading the log from it must not deadlock.
  std::atomic<int> notified{0};
  log.set_on_change([&] {
    (void)log.size();
    ++notified;
  });
  constexpr int kPerThread = 800;
  auto writer = [&](char tag) {
    for (int i = 0; i < kPerThread; ++i) log.add_line(line(tag + std::to_string(i)));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  EXPECT_EQ(log.added(), 2u * kPerThread);
  EXPECT_EQ(notified.load(), 2 * kPerThread);
  const auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), 1001u);
  int last_a = -1, last_b = -1;
  for (const auto& l : lines) {
    const int n = std::stoi(l.text.substr(1));
    int& last = l.text[0] == 'a' ? last_a : last_b;
    EXPECT_GT(n, last) << l.text;
    last = n;
  }
  EXPECT_EQ(last_a, kPerThread - 1);
  EXPECT_EQ(last_b, kPerThread - 1);
}

}  // namespace
}  // namespace tabulon
