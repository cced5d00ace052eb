/*
 * Quit ends the application through a zero-delay timer, only when FEndOnQuit is set.
 */
#include "DataServerObject.h"

#include <QCoreApplication>
#include <QTimer>

void TDataServerObject::Quit() {
  if (FEndOnQuit) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
