#include "platform/process_runner.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/spooler_double.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::SpoolerDouble;
using testing::TempDir;

// Signal 0 delivers nothing and only looks the process up. A killed child that nobody has waited
// for still counts as existing, so ESRCH proves that it was reaped, not just that it died.
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class ProcessRunnerTest : public ::testing::Test {
 protected:
  ProcessRunnerTest() : runner_(make_posix_process_runner()), child_(dir_ / "child", "child") {}

  Result<ProcessOutput> run(const std::map<std::string, std::string>& control,
                            std::optional<std::chrono::milliseconds> limit = 30s) {
    child_.control(control);
    // A shell would change all three arguments: the space would split one, $HOME would expand and
    // the quotes would vanish.
    return runner_->run(child_.program(), {"a b", "$HOME", "'q'"}, limit);
  }

  TempDir dir_;
  std::unique_ptr<ProcessRunner> runner_;
  SpoolerDouble child_;
};

TEST_F(ProcessRunnerTest, ArgumentsReachTheChildAsTheyAreWithoutAShell) {
  auto out = run({});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(child_.arguments(), (std::vector<std::string>{"a b", "$HOME", "'q'"}));
}

TEST_F(ProcessRunnerTest, ExitStatusAndBothOutputsAreReported) {
  struct Case {
    std::map<std::string, std::string> control;
    ExitStatus status;
    std::string out;
    std::string err;
  };
  // A signal can follow partial output, and what was written before the death must still come
  // back.
  const std::vector<Case> cases{
      {{}, {ExitStatus::Kind::Exited, 0}, "", ""},
      {{{"stdout", "answer\n"}, {"stderr", "complaint"}, {"exit", "3"}},
       {ExitStatus::Kind::Exited, 3},
       "answer\n",
       "complaint"},
      {{{"stdout", "partial"}, {"signal", "9"}}, {ExitStatus::Kind::Signalled, SIGKILL}, "partial", ""},
      {{{"signal", "15"}}, {ExitStatus::Kind::Signalled, SIGTERM}, "", ""},
  };
  for (const auto& c : cases) {
    auto out = run(c.control);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status, c.status) << c.out;
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(out->standard_output, c.out);
    EXPECT_EQ(out->standard_error, c.err);
  }
}

TEST_F(ProcessRunnerTest, MoreThanAPipeHoldsOnBothOutputsDoesNotDeadlock) {
  // 4 MiB on each output is far beyond what a pipe buffers (64 KiB by default on Linux). A runner
  // that read one output to its end before the other would leave the child blocked on the full
  // one, and neither side would go on.
  constexpr std::size_t Size = std::size_t{4} * 1024 * 1024;
  auto out = run({{"stdout_bytes", std::to_string(Size)}, {"stderr_bytes", std::to_string(Size)}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->standard_output.size(), Size);
  EXPECT_EQ(out->standard_error.size(), Size);
}

TEST_F(ProcessRunnerTest, StandardInputIsEmpty) {
  auto out = run({{"echo_stdin", "1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->standard_output, "");
}

TEST_F(ProcessRunnerTest, NoDescriptorOfOursReachesTheChild) {
  // One opened without close-on-exec, as code outside our control might.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // A number from 0 to 2 would be a standard stream, which the child gets anyway, and the test
  // would prove nothing.
  ASSERT_GE(leaky, 3);
  auto out = run({{"list_fds", "1"}});
  ::close(leaky);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->standard_output, "0 1 2 ");
}

TEST_F(ProcessRunnerTest, ATimeLimitKillsAndReapsOnlyThatChild) {
  // Two children run at once, so that a kill aimed at one pid can be told from one that hits
  // everything the runner started.
  TempDir other_dir;
  SpoolerDouble other(other_dir.path(), "other");
  other.control({{"sleep_ms", "60000"}});
  auto bystander = runner_->spawn(other.program(), {});
  ASSERT_TRUE(bystander) << bystander.error();

  child_.control({{"stdout", "before hanging"}, {"sleep_ms", "60000"}});
  auto hung = runner_->spawn(child_.program(), {});
  ASSERT_TRUE(hung) << hung.error();
  const pid_t hung_pid = (*hung)->pid();
  // The limit starts with the wait, once the child has written what it writes.
  ASSERT_TRUE(testing::wait_for([&] { return child_.is_sleeping(); }));
  // The limit runs out long before the 60 s sleep, so the child ends by SIGKILL, and its output
  // from before the kill is kept.
  auto out = (*hung)->wait(200ms);
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status, (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
  EXPECT_EQ(out->standard_output, "before hanging");
  EXPECT_TRUE(is_gone(hung_pid));

  const pid_t bystander_pid = (*bystander)->pid();
  EXPECT_FALSE(is_gone(bystander_pid));
  // Dropping the handle of a running child must kill and reap it before reset() returns, as the
  // next check runs at once.
  bystander->reset();
  EXPECT_TRUE(is_gone(bystander_pid));
}

TEST_F(ProcessRunnerTest, AStopRequestKillsAndReapsTheChildWhetherMadeBeforeOrDuringTheWait) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "stop before the wait" : "stop during the wait");
    TempDir folder;  // a fresh stand-in each time: its files tell about this run only
    SpoolerDouble program(folder.path(), "child");
    program.control({{"stdout", "working"}, {"sleep_ms", "60000"}});
    auto child = runner_->spawn(program.program(), {});
    ASSERT_TRUE(child) << child.error();
    const pid_t pid = (*child)->pid();
    ASSERT_TRUE(testing::wait_for([&] { return program.is_sleeping(); }));
    std::stop_source stop;
    if (before) stop.request_stop();
    // Depending on timing, this request lands just before or during the wait, and the results must
    // be the same. The thread is declared after the stop source, so it is joined before the source
    // goes away.
    std::jthread stopper([&] {
      if (!before) stop.request_stop();
    });
    auto out = (*child)->wait(std::nullopt, stop.get_token());
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->stopped);
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(out->status, (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
    EXPECT_EQ(out->standard_output, "working");
    EXPECT_TRUE(is_gone(pid));
  }
}

TEST_F(ProcessRunnerTest, AStopThatIsNeverRequestedLeavesTheRunAlone) {
  child_.control({{"stdout", "done"}, {"exit", "4"}});
  std::stop_source stop;
  auto out = runner_->run(child_.program(), {}, std::nullopt, stop.get_token());
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->stopped);
  EXPECT_EQ(out->status, (ExitStatus{ExitStatus::Kind::Exited, 4}));
  EXPECT_EQ(out->standard_output, "done");
}

TEST_F(ProcessRunnerTest, TheChildsPidIsKnownBeforeItEnds) {
  child_.control({{"sleep_ms", "60000"}});
  auto child = runner_->spawn(child_.program(), {});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(testing::wait_for([&] { return child_.started(); }));
  EXPECT_EQ((*child)->pid(), child_.pid());
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartIsAnErrorWithTheSystemsText) {
  TempDir folder;
  std::filesystem::create_directory(folder / "a-folder");
  struct Case {
    std::filesystem::path program;
    std::string text;
  };
  // Failure to start comes from spawn() itself, with no child to wait for. A folder exists but
  // cannot be executed, hence a permission error and not a missing file.
  const std::vector<Case> cases{{folder / "missing", "No such file or directory"},
                                {folder / "a-folder", "Permission denied"}};
  for (const auto& c : cases) {
    auto child = runner_->spawn(c.program, {});
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.text);
  }
}

}  // namespace
}  // namespace tavrin::platform
