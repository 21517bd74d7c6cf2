// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/messages.h"
#include "core/progress_message.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// The numbers run up from WM_USER + 1 (1025), and MSG_MAIN_COMMAND and MSG_READ_TOC share 1027.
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
  // The global progress window is cleared, so a later test does not inherit one.
  g_progressWnd = nullptr;
  EXPECT_EQ(SendMsg(g_progressWnd, MSG_PROGRESS, 5, 0), 0);
}

TEST(Messages, OwnerThreadCallsDirectly) {
  test::RecordingWindow wnd;
  QueueDispatcher dispatcher;
  wnd.SetDispatcher(&dispatcher);
  wnd.reply = 36;
  // Sent on the window's own thread, the handler runs at once and its reply 36 is returned.
  // Nothing is queued, so ProcessPending then finds no work.
  EXPECT_EQ(SendMsg(&wnd, MSG_LIST_OP, kListOpHasRows, 0), 36);
  ASSERT_EQ(wnd.Messages().size(), 1u);
  EXPECT_EQ(dispatcher.ProcessPending(), 0);
}

// A worker's message runs on the window's thread while the worker waits.
class ThreadCheckingWindow : public Window {
 public:
  // Records the thread the handler runs on and returns wParam doubled, so the caller can check
  // which thread ran it and what came back.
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
    // SendMsg blocks here until the main thread's dispatcher has run the handler; 21 comes back
    // doubled as 42.
    result = SendMsg(&wnd, MSG_PROGRESS, 21, 0);
    workerDone = true;
  });
  // The main thread must keep dispatching until the worker is done, or the worker's SendMsg would
  // never return.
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
  // 4 workers times 50 messages gives 200, so none was lost when the workers sent at the same
  // time.
  EXPECT_EQ(wnd.Messages().size(), 200u);
}

// What the progress helpers send is what the reader gives back; values
// between 100 and 1000 read as a full percentage, not as an item.
TEST(ProgressMessageTest, SentMessagesReadBackAsSent) {
  test::RecordingWindow wnd;
  wnd.captureText = true;
  SendProgressAnnouncement(&wnd, 7, "/out/DVD Clip 07");
  SendProgressPercent(&wnd, 42);
  SendProgressPercent(&wnd, 130);
  const auto m = wnd.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].msg, MSG_PROGRESS);
  // An announcement is carried in wParam as the item times 1000 (7 gives 7000), with the path
  // passed as text.
  EXPECT_EQ(m[0].wParam, 7000u);
  EXPECT_EQ(m[0].text, "/out/DVD Clip 07");
  const ProgressMessage first = ReadProgressMessage(m[0].wParam, m[0].lParam);
  EXPECT_TRUE(first.announcement);
  EXPECT_EQ(first.item, 7);
  EXPECT_STREQ(first.path, "/out/DVD Clip 07");
  EXPECT_EQ(m[1].wParam, 42u);
  // A percentage above 100 is sent as 100.
  EXPECT_EQ(m[2].wParam, 100u);
  struct Case {
    WParam wParam;
    bool announcement;
    int item;
    unsigned percent;
  };
  // 999 still reads as a percentage and is capped at 100; from 1000 on, wParam reads as an
  // announcement of item wParam / 1000, so 32000 is item 32.
  for (const Case c : {Case{0, false, 0, 0}, Case{100, false, 0, 100}, Case{999, false, 0, 100},
                       Case{1000, true, 1, 0}, Case{32000, true, 32, 0}}) {
    const ProgressMessage r = ReadProgressMessage(c.wParam, 0);
    EXPECT_EQ(r.announcement, c.announcement) << c.wParam;
    EXPECT_EQ(r.item, c.item) << c.wParam;
    EXPECT_EQ(r.percent, c.percent) << c.wParam;
  }
}

}  // namespace
}  // namespace tavik
