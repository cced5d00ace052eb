#pragma once

#include "SettingKeys.h"

// The catalogue program's settings, under its own key ("Fnp", then the program's name): the
// catalogue program writes them (`DADuzud --build`, its first start) and Tagwright reads them
// (ReadCATregistry). Both use these, never spelt-out names.
namespace CatalogueSetting {
constexpr const char* kOrganisation = "Fnp";
constexpr const char* kConfigSection = "Config";
using enum TSettingsStore;

constexpr TSetting<const char*> DataFolder{Program, kConfigSection, "DataFolder", ""};  // with a trailing slash
constexpr TSetting<const char*> Database{Program, "Databases_v9", "1", ""};             // the file in DataFolder
constexpr TSetting<const char*> AudioFolder{Program, kConfigSection, "DefaultFolderAudio", ""};
constexpr TSetting<const char*> ImageFolder{Program, kConfigSection, "DefaultFolderImage", ""};
constexpr TSetting<const char*> Editor{Program, kConfigSection, "XSLEditor", "c:\\windows\\notepad.exe"};
}  // namespace CatalogueSetting
