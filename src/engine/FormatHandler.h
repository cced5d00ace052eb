#pragma once

#include <memory>

class TAudioFile;
class TFileSource;
class TWriteTarget;

// One format's code and the state it keeps between its steps, as an object instead of members of
// TAudioFile. The engine makes one per file it works on (the format table's row names the maker)
// and hands each step the file it reads and, for a save or a removal, the target it writes. A step
// that fails throws TEngineError or returns false with the engine's ErrorMsg set, as the
// table's member handlers do.
class TFormatHandler {
public:
  virtual ~TFormatHandler() = default;
  virtual bool Analyze(TFileSource& source) = 0;
  virtual bool ReadTags(TFileSource& source) = 0;
  virtual bool SaveTags(TFileSource& source, TWriteTarget& target) = 0;
  virtual bool RemoveTag(TFileSource& source, TWriteTarget& target) = 0;
  virtual bool HashPayload(TFileSource& source) = 0;  // the engine's MD5value, after the analysis
};

// The steps of TFormatHandler, as the engine names the one it runs.
enum class TFormatStep { Analyze, ReadTags, SaveTags, RemoveTag, HashPayload };

using TFormatHandlerMaker = std::unique_ptr<TFormatHandler> (*)(TAudioFile& engine);
