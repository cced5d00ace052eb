#pragma once

#include <QString>

// Configuration keys of GetConfigValueW / SetConfigValueW.
constexpr int CF_ID3V2PADDINGSIZE = 1;

// The analysis and tag library behind TAudioFile. It is Tagwright's own code; each format
// family adds its calls here. It holds one current file and the result of the last call.
class TAudioGenie3 {
public:
  TAudioGenie3();

  int AUDIOGetLastErrorNumberW() const { return FLastErrorNumber; }
  QString AUDIOGetLastErrorTextW() const { return FLastErrorText; }

  int GetConfigValueW(int key);
  bool SetConfigValueW(int key, int value);

  QString GetAudioGenieVersionW() const;

private:
  void ClearError();
  void SetError(int number, const QString& text);

  int FLastErrorNumber = 0;
  QString FLastErrorText;
  int FID3v2PaddingSize = 1024;
};
