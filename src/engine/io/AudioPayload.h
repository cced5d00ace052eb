#pragma once

#include <QtGlobal>

class QCryptographicHash;
class QString;
class TFileSource;

// The steps of an audio payload's MD5 (MD5value, AudioPayload.cpp), for a format whose payload
// is more than byte ranges of the file (Ogg's pages without their sequence numbers).
// Adds `length` bytes of the file from `from`, read in chunks; raises when they lie past its end
// or cannot be read.
void AddPayloadRange(QCryptographicHash& md5, TFileSource& file, qint64 from, qint64 length);
QString PayloadDigest(const QCryptographicHash& md5);  // lower-case hex
