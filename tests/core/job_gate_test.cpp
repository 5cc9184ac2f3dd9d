/*
 * Checks JobGate, which lets one named job run at a time. tryEnter hands out a pass, and run
 * starts a body that frees the gate when it returns or throws, while dropping an unused pass also
 * frees it. The gate keeps the running job's progress and reported flag and reports every change
 * to an observer. startJob, used by the job rows, logs a refused job and returns kJobRefused
 * without running it.
 */
#include "common/job_gate.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "app/job_rows.h"
#include "test_program_log.h"

namespace velmora {
namespace {

// Records every state the gate reports, and lets a test wait for the gate
// to be free again after a body returned on the gate's own thread.
class ObservedGate {
 public:
  ObservedGate() {
    // Each reported state is stored under the lock. The first state with an empty job fulfils a
    // waiting whenFree promise.
    gate.setObserver([this](const JobGate::State& state) {
      std::lock_guard<std::mutex> guard(m_lock);
      states.push_back(state);
      if (state.job.empty() && m_free) {
        m_free->set_value();
        m_free.reset();
      }
    });
  }
  ~ObservedGate() { gate.setObserver({}); }  // waits for a call in progress

  // A future that is ready once the gate is free again.
  std::future<void> whenFree() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Arms a fresh promise. Tests call this before the job ends so that the free state cannot pass
    // unseen.
    m_free.emplace();
    return m_free->get_future();
  }
  std::vector<JobGate::State> recorded() {
    std::lock_guard<std::mutex> guard(m_lock);
    return states;
  }

  JobGate gate;

 private:
  std::mutex m_lock;
  std::vector<JobGate::State> states;
  // Empty when no test is waiting for the gate to be free.
  std::optional<std::promise<void>> m_free;
};

TEST(JobGate, RefusesASecondJobAtOnceAndIsFreeAgainWhenTheBodyReturns) {
  ObservedGate observed;
  JobGate& gate = observed.gate;
  std::promise<void> finish;
  auto freed = observed.whenFree();

  auto pass = gate.tryEnter("DownloadFile");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->job(), "DownloadFile");
  // run reports whether the body started; this body blocks until finish is set.
  ASSERT_TRUE(std::move(*pass).run([&finish] { finish.get_future().wait(); }));
  EXPECT_TRUE(gate.busy());

  std::string running;
  // A refused tryEnter writes the running job's name to the given string.
  EXPECT_FALSE(gate.tryEnter("GetInstallName", &running));
  EXPECT_EQ(running, "DownloadFile");
  // The running job's own name is refused too.
  EXPECT_FALSE(gate.tryEnter("DownloadFile"));

  finish.set_value();
  freed.wait();
  EXPECT_FALSE(gate.busy());
  EXPECT_TRUE(gate.tryEnter("GetInstallName"));
}

TEST(JobGate, APassLetsGoWhenDroppedAndABodyThatThrowsStillFreesTheGate) {
  ObservedGate observed;
  JobGate& gate = observed.gate;
  {
    auto pass = gate.tryEnter("MakePE");
    ASSERT_TRUE(pass);
    // The moved pass now holds the gate, which is freed only when it leaves scope.
    auto moved = std::move(*pass);  // the moved-from pass no longer holds the gate
    pass.reset();
    EXPECT_TRUE(gate.busy());
  }
  EXPECT_FALSE(gate.busy());

  auto freed = observed.whenFree();
  // A body that throws still frees the gate.
  ASSERT_TRUE((*gate.tryEnter("MakeWinToGo")).run([] { throw std::runtime_error("worker fault"); }));
  freed.wait();
  EXPECT_FALSE(gate.busy());
}

TEST(JobGate, KeepsTheRunningJobsProgressAndReportsEveryChange) {
  ObservedGate observed;
  JobGate& gate = observed.gate;
  // Progress set with no job running changes nothing and reports nothing.
  gate.setProgress(30);  // no job: ignored
  auto pass = gate.tryEnter("MakeWinToGo");
  ASSERT_TRUE(pass);
  // The repeated 5 is reported once; -1 and 101 leave the value at 5 and report nothing.
  for (int percent : {5, 5, -1, 101, 42}) gate.setProgress(percent);
  EXPECT_EQ(gate.state(), (JobGate::State{"MakeWinToGo", 42, false}));
  gate.setReported();
  // Setting it a second time adds no state.
  gate.setReported();
  pass.reset();

  // Entering reports progress 0, and releasing reports an empty job with 0 and false.
  EXPECT_EQ(observed.recorded(), (std::vector<JobGate::State>{{"MakeWinToGo", 0, false},
                                                              {"MakeWinToGo", 5, false},
                                                              {"MakeWinToGo", 42, false},
                                                              {"MakeWinToGo", 42, true},
                                                              {"", 0, false}}));
}

TEST(JobRows, ARefusedJobIsLoggedAndAnsweredAtOnce) {
  testing::clearProgramLog();
  ObservedGate observed;
  JobGate& gate = observed.gate;
  std::promise<void> finish;
  std::promise<void> started;
  auto freed = observed.whenFree();
  EXPECT_EQ(startJob(gate, "DownloadFile",
                     [&] {
                       started.set_value();
                       finish.get_future().wait();
                     }),
            0);
  // Waits for the body to start so the gate is known to be busy.
  started.get_future().wait();

  bool ran = false;
  EXPECT_EQ(startJob(gate, "GetInstallName", [&ran] { ran = true; }), kJobRefused);
  EXPECT_NE(testing::programLogText().find("GetInstallName refused: DownloadFile is still running\n"),
            std::string::npos)
      << testing::programLogText();
  finish.set_value();
  freed.wait();
  // The refused body never ran.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velmora
