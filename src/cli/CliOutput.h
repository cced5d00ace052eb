#pragma once

#include "TagItem.h"

#include <QStringList>
#include <string>

// One file's results as the command line prints them: a JSON object on one line, or
// "Name: value" lines. Both list the properties a read fills, in declaration order.
std::string ItemAsJson(const TTagItem& item, bool audioMD5 = false);  // with MD5value when asked
std::string FailureAsJson(const TTagItem& item);
// `check --json`: the file's findings (code, message, whether a fix exists) and the codes a fix
// mended.
std::string FindingsAsJson(const TTagItem& item, const QStringList& fixed);
std::string ItemAsText(const TTagItem& item, bool audioMD5 = false);
