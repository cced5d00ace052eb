// SIGTERM and SIGINT reach the event loop as a call, not as the default ending of the process.
#include "TerminationSignal.h"

#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

TEST(TerminationSignal, EachSignalRunsTheCallInTheEventLoop) {
  QObject context;
  QEventLoop loop;
  int calls = 0;
  OnTerminationSignal(&context, [&] {
    ++calls;
    loop.quit();
  });
  for (int signal : {SIGTERM, SIGINT, SIGTERM}) {
    const int before = calls;
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_EQ(calls, before);  // nothing runs inside the handler
    QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });  // a guard, not a measure
    EXPECT_EQ(loop.exec(), 0) << "signal " << signal;
    EXPECT_EQ(calls, before + 1);
  }
}
