#include "EngineTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TAudioFile gain;  // the replay gain text parser sees arbitrary text too
  gain.ReplayGainFactor(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 64))));
  return FuzzReadAndSave(data, size, ".flac");
}
