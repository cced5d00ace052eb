#pragma once

#include <QString>

// Copies the file `source` to `target` as extracted covers are written: a link at `target` is
// replaced, never written through. Raises TEngineError when it cannot be read or written.
void CopyFileReplacing(const QString& source, const QString& target);
