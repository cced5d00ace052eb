#pragma once

#include "TagItem.h"

#include <string>

// One file's results as the command line prints them: a JSON object on one line, or
// "Name: value" lines. Both list the properties a read fills, in declaration order.
std::string ItemAsJson(const TTagItem& item, bool audioMD5 = false);  // with MD5value when asked
std::string FailureAsJson(const TTagItem& item);
std::string ItemAsText(const TTagItem& item, bool audioMD5 = false);
