#pragma once

#include <QString>
#include <exception>

// Raised by the inner steps of a handler; exactly one catch per handler turns it into ErrorMsg.
class TEngineError : public std::exception {
public:
  explicit TEngineError(QString message) : FMessage(std::move(message)) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return "TEngineError"; }

  // The same failure seen from an outer step: "Writing tags - " + inner reason.
  TEngineError Prefixed(const QString& prefix) const { return TEngineError(prefix + FMessage); }

private:
  QString FMessage;
};

// Runs one named step; a failure inside comes out with the step's prefix.
template <typename F>
auto RunStep(const QString& prefix, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const TEngineError& e) {
    throw e.Prefixed(prefix);
  }
}
