#include "GlobalRecords.h"

TAPPinformation APPinformation;
TCATinformation CATinformation;
TCallBackInformation CallBackInformation;
TGlobalOptions GlobalOptions;
TProgramOptions ProgramOptions;
