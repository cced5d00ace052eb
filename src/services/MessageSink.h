#pragma once

#include <QString>

// Where services send a message for the user: the message dialog in the program, a recording
// double in the tests. Returns whether the first button was pressed.
class TMessageSink {
public:
  virtual ~TMessageSink() = default;
  // kind: 1 warning, 2 question, 3 error, 4 information.
  virtual bool ShowSMD(int kind, const QString& button1, const QString& button2, const QString& text1,
                       const QString& text2) = 0;
};
