#pragma once

// Every setting the program keeps, declared once: the key it lives under, its section (empty for
// the key itself), its name and its default. Readers and writers use these, never spelt-out names.

enum class TSettingsStore { Program, Common };  // "...\<program>", or "...\Common" shared by the sister programs

template <typename T>
struct TSetting {
  TSettingsStore store;
  const char* section;
  const char* name;
  T fallback;
};

namespace Setting {
// Where the stores live: the organisation, and the application name of the shared store.
constexpr const char* kOrganisation = "Corvid";
constexpr const char* kCommonStore = "Common";
constexpr const char* kWindowSection = "WindowPosition";
constexpr const char* kTagsSection = "Tags";
using enum TSettingsStore;

// The tag options, shared with the sister programs.
// The defaults keep what the file holds: a first save changes only what the user changed.
constexpr TSetting<bool> RemoveTagBefore{Common, kTagsSection, "RemoveTagBefore", false};
constexpr TSetting<bool> WriteUnicode{Common, kTagsSection, "WriteUnicode", true};
constexpr TSetting<bool> ResizeCover{Common, kTagsSection, "ResizeCover", false};
constexpr TSetting<int> CoverWidth{Common, kTagsSection, "CoverWidth", 200};
constexpr TSetting<bool> PreserveTags{Common, kTagsSection, "PreserveTags", true};
constexpr TSetting<const char*> ID3Version{Common, kTagsSection, "ID3version", "2.3"};  // for new tags
constexpr TSetting<bool> ConvertID3{Common, kTagsSection, "ConvertID3version", false};  // existing tags too

// The undo journal's bounds, shared with tagwright-cli: the oldest operations beyond them are dropped.
constexpr TSetting<int> UndoOperations{Common, "Undo", "Operations", 100};
constexpr TSetting<int> UndoMegabytes{Common, "Undo", "Megabytes", 500};

// The program's own switches.
constexpr TSetting<bool> KeepModificationTime{Program, "", "KeepModificationTime", false};
constexpr TSetting<bool> NoHorizontalScroll{Program, "", "NoHorizontalScroll", false};
constexpr TSetting<bool> ConfirmUpdate{Program, "", "ConfirmUpdate", true};
constexpr TSetting<bool> ConfirmLosses{Program, "", "ConfirmLosses", true};  // ask before a save drops items
constexpr TSetting<bool> ExitOnUpdate{Program, "", "ExitOnUpdate", false};
constexpr TSetting<bool> CheckUpdates{Program, "", "CheckUpdates", true};
constexpr TSetting<int> CheckDays{Program, "", "CheckDays", 7};
constexpr TSetting<bool> DontTell{Program, "", "DontTell", true};
constexpr TSetting<bool> LogMode{Program, "", "LogMode", false};
constexpr TSetting<const char*> StartFolder{Program, "", "StartFolder", ""};  // default: the catalogue's audio folder
constexpr TSetting<const char*> NextCheck{Program, "", "NextCheck", ""};      // a date; default: today
constexpr TSetting<const char*> UpdateServer{Program, "", "UpdateServer", ""};  // default: the program's own

// Window geometry.
constexpr TSetting<int> MainTop{Program, kWindowSection, "frmMain.Top", 100};
constexpr TSetting<int> MainLeft{Program, kWindowSection, "frmMain.Left", 100};
constexpr TSetting<int> MainHeight{Program, kWindowSection, "frmMain.Height", 400};
constexpr TSetting<int> MainWidth{Program, kWindowSection, "frmMain.Width", 700};
constexpr TSetting<int> SplitPos{Program, kWindowSection, "SplitPos", 319};
constexpr TSetting<int> ColumnWidths[4] = {{Program, kWindowSection, "WidthCol0", 293},
                                           {Program, kWindowSection, "WidthCol1", 70},
                                           {Program, kWindowSection, "WidthCol2", 163},
                                           {Program, kWindowSection, "WidthCol3", 97}};
// The browser's tag columns: the captions of those shown, comma-separated, and their widths.
constexpr TSetting<const char*> TagColumns{Program, kWindowSection, "TagColumns", ""};
constexpr TSetting<int> TagColumnWidths[8] = {{Program, kWindowSection, "WidthTagTitle", 180},
                                              {Program, kWindowSection, "WidthTagArtist", 150},
                                              {Program, kWindowSection, "WidthTagAlbum", 150},
                                              {Program, kWindowSection, "WidthTagTrack", 50},
                                              {Program, kWindowSection, "WidthTagYear", 50},
                                              {Program, kWindowSection, "WidthTagGenre", 90},
                                              {Program, kWindowSection, "WidthTagDuration", 70},
                                              {Program, kWindowSection, "WidthTagProblems", 150}};
constexpr TSetting<int> EditorTop{Program, kWindowSection, "frmShowTags.Top", 0};
constexpr TSetting<int> EditorLeft{Program, kWindowSection, "frmShowTags.Left", 0};
constexpr TSetting<int> EditorHeight{Program, kWindowSection, "frmShowTags.Height", 730};
constexpr TSetting<int> EditorWidth{Program, kWindowSection, "frmShowTags.Width", 718};
constexpr TSetting<int> NsTagsHeight{Program, kWindowSection, "frmNsTags.Height", 300};
constexpr TSetting<int> NsTagsWidth{Program, kWindowSection, "frmNsTags.Width", 480};
constexpr TSetting<int> GalleryTop{Program, kWindowSection, "frmShowTagImages.Top", 100};
constexpr TSetting<int> GalleryLeft{Program, kWindowSection, "frmShowTagImages.Left", 100};
constexpr TSetting<int> GalleryHeight{Program, kWindowSection, "frmShowTagImages.Height", 286};
constexpr TSetting<int> GalleryWidth{Program, kWindowSection, "frmShowTagImages.Width", 849};
}  // namespace Setting
