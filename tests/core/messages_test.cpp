#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/messages.h"
#include "support/test_support.h"

namespace tavik {
namespace {

TEST(Messages, NumbersAreTheWindowsPrivateMessages) {
  EXPECT_EQ(MSG_PLACE, 1025u);
  EXPECT_EQ(MSG_FLOAT_STATE, 1026u);
  EXPECT_EQ(MSG_MAIN_COMMAND, 1027u);
  EXPECT_EQ(MSG_READ_TOC, 1027u);
  EXPECT_EQ(MSG_LIST_FILL, 1028u);
  EXPECT_EQ(MSG_LIST_OP, 1029u);
  EXPECT_EQ(MSG_PROGRESS, 1030u);
}

TEST(Messages, SendingToNoWindowDoesNothing) {
  EXPECT_EQ(SendMsg(nullptr, MSG_PROGRESS, 5, 0), 0);
  g_progressWnd = nullptr;
  EXPECT_EQ(SendMsg(g_progressWnd, MSG_PROGRESS, 5, 0), 0);
}

TEST(Messages, OwnerThreadCallsDirectly) {
  test::RecordingWindow wnd;
  QueueDispatcher dispatcher;
  wnd.SetDispatcher(&dispatcher);
  wnd.reply = 36;
  EXPECT_EQ(SendMsg(&wnd, MSG_LIST_OP, kListOpHasRows, 0), 36);
  ASSERT_EQ(wnd.Messages().size(), 1u);
  EXPECT_EQ(dispatcher.ProcessPending(), 0);
}

// A worker's message runs on the window's thread while the worker waits.
class ThreadCheckingWindow : public Window {
 public:
  MsgResult HandleMessage(uint32_t, WParam wParam, LParam) override {
    handlerThread = std::this_thread::get_id();
    return static_cast<MsgResult>(wParam) * 2;
  }
  std::thread::id handlerThread;
};

TEST(Messages, WorkerSendRunsOnOwnerThreadAndWaitsForResult) {
  ThreadCheckingWindow wnd;
  QueueDispatcher dispatcher;
  wnd.SetDispatcher(&dispatcher);
  std::atomic<bool> workerDone{false};
  std::atomic<MsgResult> result{0};
  std::thread worker([&] {
    result = SendMsg(&wnd, MSG_PROGRESS, 21, 0);
    workerDone = true;
  });
  dispatcher.ProcessUntil([&] { return workerDone.load(); });
  worker.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(wnd.handlerThread, std::this_thread::get_id());
}

TEST(Messages, ManyWorkersAreServedInTurn) {
  test::RecordingWindow wnd;
  QueueDispatcher dispatcher;
  wnd.SetDispatcher(&dispatcher);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) SendMsg(&wnd, MSG_PROGRESS, static_cast<WParam>(t * 100 + i), 0);
      ++finished;
    });
  }
  dispatcher.ProcessUntil([&] { return finished.load() == 4; });
  for (auto& w : workers) w.join();
  EXPECT_EQ(wnd.Messages().size(), 200u);
}

}  // namespace
}  // namespace tavik
