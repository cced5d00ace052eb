#include "DataServerObject.h"

#include <QCoreApplication>
#include <QTimer>

void TDataServerObject::Quit() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
