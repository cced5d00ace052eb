#include "GlobalRecords.h"

TAPPinformation APPinformation;
TCATinformation CATinformation;
TCallBackInformation CallBackInformation;
TGlobalOptions GlobalOptions;
TProgramOptions ProgramOptions;

bool EarlyExit = false;
QString EarlyExitText1, EarlyExitText2;
