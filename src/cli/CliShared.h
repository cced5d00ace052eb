#pragma once

#include "TagItem.h"

#include <QString>
#include <cstdio>
#include <functional>

// What the commands share: output that keeps a file name's bytes, the usage and failure
// messages, and the options of a write.
void Print(FILE* to, const QString& text);
int UsageError(const QString& message);
void ReportFailure(const TTagItem& item);
// Reads item.Filename, lets edit change what was read, and saves it when edit says so, holding
// the file from the read to the save (EditAudioTag); what failed, or what the save could not
// keep, goes to stderr.
bool SaveAndReport(TTagItem& item, const std::function<bool(TTagItem&)>& edit);

struct TWriteOptions {
  bool keepCover = false, noCover = false, id3v24 = false, ansi = false, preserve = false, removeBefore = false,
       keepModificationTime = false;
};
// True when arg is one of the write options; it is then set.
bool ParseWriteOption(const QString& arg, TWriteOptions& options);
// How the tag is written (everything but the cover).
void SetWriteOptions(TTagItem& item, const TWriteOptions& options);
