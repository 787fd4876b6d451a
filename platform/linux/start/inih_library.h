// libinih, opened when a configuration file is there to read instead of
// linked: a run without one maps neither it nor the loader's work for it.
// Only what the profile reader uses; the build names the library by its
// soname (TAVLIN_LIBINIH_SONAME).
#pragma once

#include <ini.h>

#include <string>

namespace tavlin {

struct InihLibrary {
    decltype(&::ini_parse_stream) parseStream;
    // Its run-time settings.
    bool* allowMultiline;
    bool* stopOnFirstError;
};

// Opens it on the first call and keeps it for the run. Null when it cannot
// be opened or lacks a name, with `error` set to the loader's reason.
const InihLibrary* openInihLibrary(std::string& error);

} // namespace tavlin
