// The threads of this process, to see that a call stopped every thread it
// started.
#ifndef QUILLANE_TEST_LIVE_THREADS_H
#define QUILLANE_TEST_LIVE_THREADS_H

#include <dirent.h>

#include <chrono>
#include <thread>

// Entries of /proc/self/task, one per thread; -1 where there is no /proc.
inline int live_threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// The thread count once it has come down to `expected`, or what it is after
// a second. A joined thread has finished, but the system may list it for a
// moment longer while it releases it.
inline int threads_once_settled(int expected) {
  int count = live_threads();
  for (int i = 0; i < 1000 && count > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = live_threads();
  }
  return count;
}

// The thread count to compare with once a call has ended: polls until the
// count is down to `floor` (what the process had before any test thread
// started) or has held for 50 ms, so that a thread joined just before, which
// the system may still list, is not counted as one the process keeps. A
// sanitizer's runtime may keep a thread of its own once the first has run.
inline int settled_threads(int floor = 1) {
  int count = live_threads();
  int held_ms = 0;
  for (int i = 0; i < 1000 && count > floor && held_ms < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int now = live_threads();
    held_ms = now == count ? held_ms + 1 : 0;
    count = now;
  }
  return count;
}

#endif
