// The version text Tagwright reads from this program's file, as it reads a Windows program's
// version resource. Kept in the binary even though nothing here refers to it.
#include "FileVersion.h"

extern "C" __attribute__((used)) const char kFileVersionResource[] = "FileVersion=" DATASERVER_FILE_VERSION;

const char* FileVersion() { return kFileVersionResource + sizeof("FileVersion=") - 1; }
