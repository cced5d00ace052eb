#pragma once

#include <functional>

class QObject;

// SIGTERM and SIGINT (a session's end, Ctrl+C) run onSignal in context's event loop, so that a
// program ends the way its own controls end it. A signal handler may do almost nothing safely:
// it writes one byte into a socket pair whose other end the event loop watches. One context per
// process; the handling lasts as long as the context.
void OnTerminationSignal(QObject* context, std::function<void()> onSignal);
