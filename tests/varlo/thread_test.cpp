// The tool's threads: an exception on any of them ends on the joining side, never in
// std::terminate, and a thread that stops asks the others to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "lib/bounded_queue.hpp"
#include "lib/thread_group.hpp"
#include "lib/work_pool.hpp"

namespace varlo::testing {
namespace {

std::stop_token Stopped() {
  std::stop_source source;
  source.request_stop();
  return source.get_token();
}

// A stopped token shows what a wait would do: a push into a full queue, or a pop from an
// empty one, gives up; with room, or an item, it goes ahead. Items come out in order.
TEST(ThreadQueue, HoldsNoMoreThanItsCapacityAndHandsItemsOnInOrder) {
  lib::BoundedQueue<int> queue(2);
  EXPECT_TRUE(queue.Push(1));
  EXPECT_TRUE(queue.Push(2));
  EXPECT_FALSE(queue.Push(3, Stopped()));
  EXPECT_EQ(queue.Pop(), 1);
  EXPECT_TRUE(queue.Push(3, Stopped()));
  EXPECT_EQ(queue.Pop(Stopped()), 2);
  EXPECT_EQ(queue.Pop(), 3);
  EXPECT_EQ(queue.Pop(Stopped()), std::nullopt);
}

// A thread waiting on the queue, to push or to pop, ends once asked to stop.
TEST(ThreadQueue, AStopEndsAWaitOnEitherSide) {
  lib::BoundedQueue<int> queue(1);
  std::optional<int> popped = 0;
  std::jthread popper([&](std::stop_token stop) { popped = queue.Pop(stop); });
  popper.request_stop();
  popper.join();
  EXPECT_EQ(popped, std::nullopt);

  ASSERT_TRUE(queue.Push(1));
  bool pushed = true;
  std::jthread pusher([&](std::stop_token stop) { pushed = queue.Push(2, stop); });
  pusher.request_stop();
  pusher.join();
  EXPECT_FALSE(pushed);
  EXPECT_EQ(queue.Pop(), 1);
}

// A thread that throws stops the others and the caller's waits, and Join rethrows what it
// threw; a group left without Join stops its threads and waits for them, whatever they threw.
TEST(ThreadGroup, AThreadThatThrowsStopsEveryWaitAndJoinRethrowsIt) {
  lib::BoundedQueue<int> never(1);
  {
    lib::ThreadGroup group;
    std::atomic<bool> waited_out{false};
    group.Start([&](std::stop_token stop) { waited_out = !never.Pop(stop); });
    group.Start([](std::stop_token) { throw std::runtime_error("the first went wrong"); });
    EXPECT_EQ(never.Pop(group.stop_token()), std::nullopt);
    try {
      group.Join();
      ADD_FAILURE() << "Join did not rethrow";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the first went wrong");
    }
    EXPECT_TRUE(waited_out);
  }
  {
    lib::ThreadGroup group;
    group.Start([&](std::stop_token stop) { never.Pop(stop); });
    group.Start([&](std::stop_token stop) {
      never.Pop(stop);
      throw std::runtime_error("thrown while stopping");
    });
  }
}

// Every index once, on no more threads than there are indices.
TEST(ThreadParallelFor, CallsTheTaskOnceForEveryIndex) {
  struct Case {
    std::size_t count;
    unsigned threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{100, 3}, Case{5, 0}}) {
    SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads));
    std::vector<std::atomic<int>> calls(c.count);
    lib::ParallelFor(c.count, c.threads, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  }
}

// Counts the pieces running, until the piece has left, by its return or its exception.
class Running {
 public:
  explicit Running(std::atomic<int>& count) : count_(count) { ++count_; }
  ~Running() { --count_; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  std::atomic<int>& count_;
};

// Pieces that throw on the workers' threads and the caller's alike (the caller's once a
// worker's has begun): Run rethrows one once every piece that had begun has ended, no
// thread begins a piece after its own failed, and the pool takes the next task whole.
TEST(ThreadWorkPool, APieceThatThrowsEndsTheTaskAndThePoolGoesOn) {
  constexpr int kThreads = 4;
  constexpr std::size_t kPieces = 400;
  lib::WorkPool pool(kThreads);
  std::atomic<int> running{0};
  std::atomic<std::size_t> begun{0};
  std::atomic<bool> worker_began{false};
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_THROW(pool.Run(kPieces,
                        [&](std::size_t) {
                          const Running counted(running);
                          ++begun;
                          if (std::this_thread::get_id() == caller) {
                            worker_began.wait(false);
                          } else {
                            worker_began = true;
                            worker_began.notify_all();
                          }
                          throw std::runtime_error("piece failed");
                        }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_LE(begun.load(), static_cast<std::size_t>(kThreads));

  std::vector<std::atomic<int>> calls(kPieces);
  pool.Run(kPieces, [&](std::size_t piece) { ++calls[piece]; });
  for (std::size_t piece = 0; piece < kPieces; ++piece) EXPECT_EQ(calls[piece].load(), 1) << piece;
}

}  // namespace
}  // namespace varlo::testing
