/*
 * Copies the source file's whole content onto the target through WriteFileReplacing.
 */
#include "FileCopy.h"

#include "FileReader.h"
#include "SafeRewrite.h"

void CopyFileReplacing(const QString& source, const QString& target) {
  TFileSource file(source);
  WriteFileReplacing(target, file, 0, file.Size());
}
