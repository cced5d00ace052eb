#include "AudioGenie3.h"

#include <taglib/taglib.h>

namespace {
constexpr int ErrorUnknownConfigKey = 1;
}

TAudioGenie3::TAudioGenie3() = default;

void TAudioGenie3::ClearError() {
  FLastErrorNumber = 0;
  FLastErrorText.clear();
}

void TAudioGenie3::SetError(int number, const QString& text) {
  FLastErrorNumber = number;
  FLastErrorText = text;
}

int TAudioGenie3::GetConfigValueW(int key) {
  ClearError();
  if (key == CF_ID3V2PADDINGSIZE) return FID3v2PaddingSize;
  SetError(ErrorUnknownConfigKey, QStringLiteral("Unknown configuration key %1").arg(key));
  return 0;
}

bool TAudioGenie3::SetConfigValueW(int key, int value) {
  ClearError();
  if (key == CF_ID3V2PADDINGSIZE && value >= 0) {
    FID3v2PaddingSize = value;
    return true;
  }
  SetError(ErrorUnknownConfigKey,
           QStringLiteral("Invalid configuration value %1 for key %2").arg(value).arg(key));
  return false;
}

QString TAudioGenie3::GetAudioGenieVersionW() const {
  return QStringLiteral("Tagwright engine %1 (TagLib %2.%3.%4)")
      .arg(QStringLiteral(TAGWRIGHT_VERSION))
      .arg(TAGLIB_MAJOR_VERSION)
      .arg(TAGLIB_MINOR_VERSION)
      .arg(TAGLIB_PATCH_VERSION);
}
