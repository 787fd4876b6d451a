// Profiles: named sets of options in the user's configuration file,
// $XDG_CONFIG_HOME/tavlin/config (else ~/.config/tavlin/config), an INI
// file read by libinih:
//
//     [default]
//     auto-lf = off
//
//     [board]
//     line = /dev/ttyUSB0
//     rate = 9600
//
// Each key is an option's long name (start_options.h), LINE is `line`; the
// [default] profile applies to every run. The whole file is checked at every
// start, every profile in it, so that a mistake is told where it stands
// (`PATH:LINE: unknown option 'rats'`) before it matters.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/linux/start/start_options.h"

namespace tavlin {

struct Profiles {
    static constexpr const char* kDefault = "default";

    bool found = false; // the file exists
    // Every setting of the file in its order, each with its profile's name.
    struct Entry {
        std::string profile;
        ProfileSetting setting;
    };
    std::vector<Entry> entries;

    // A profile that holds at least one setting.
    bool has(const std::string& name) const;
    // The [default] profile's settings, then those of `name` (none for null).
    std::vector<ProfileSetting> settingsFor(const char* name) const;
};

// Where the file is; empty where neither the environment nor the password
// database names a home.
std::string profilesPath();

// Reads and checks the whole file at `path` into `into`: false with `error`
// ("PATH:7: unknown option 'rats'", "PATH: Permission denied") when it
// cannot be read or holds a mistake. A file that does not exist is none:
// `found` stays false. Only where the programs are built with libinih
// (TAVLIN_HAVE_PROFILES).
bool readProfiles(const std::string& path, Profiles& into, std::string& error);
// The same for a file already open, named `path` in the errors.
bool readProfiles(FILE* file, const std::string& path, Profiles& into, std::string& error);

} // namespace tavlin
