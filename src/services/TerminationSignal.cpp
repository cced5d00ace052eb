/*
 * Turns SIGTERM and SIGINT into a callback on the Qt event loop. The handler writes a byte to one
 * end of a socket pair, and a notifier on the other end reads it and calls onSignal.
 */
#include "TerminationSignal.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void WriteSignalByte(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}
}  // namespace

void OnTerminationSignal(QObject* context, std::function<void()> onSignal) {
  // If the socket pair cannot be made, no handler is installed and the signals keep their default
  // action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
    char byte;
    // Reading the byte empties the socket, so the notifier does not fire again for the same
    // signal.
    [[maybe_unused]] const auto read = ::read(gSignalPipe[1], &byte, 1);
    onSignal();
  });
  struct sigaction action = {};
  action.sa_handler = WriteSignalByte;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
