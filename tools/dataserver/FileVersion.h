#pragma once

// This build's "FileVersion" text ("9.1.0.0"), also the DataServer's Version.
const char* FileVersion();
