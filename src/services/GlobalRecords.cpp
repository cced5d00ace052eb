/*
 * The single instances of the run's shared records and start-up flags, each starting at its
 * declared defaults.
 */
#include "GlobalRecords.h"

TAPPinformation APPinformation;
TCATinformation CATinformation;
TCallBackInformation CallBackInformation;

bool EarlyExit = false;
QString EarlyExitText1, EarlyExitText2;

bool TagLibraryAvailable = false;
