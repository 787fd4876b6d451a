/*
 * Picks settings out of the entries read from the configuration file, and works out that file's
 * path. The lookups walk one flat list in file order, so a profile whose section appears twice has
 * the settings of both.
 */
#include "platform/linux/start/profiles.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavlin {

bool Profiles::has(const std::string& name) const
{
    for (const Entry& entry : entries) {
        if (entry.profile == name) {
            return true;
        }
    }
    return false;
}

std::vector<ProfileSetting> Profiles::settingsFor(const char* name) const
{
    std::vector<ProfileSetting> settings;
    for (const Entry& entry : entries) {
        if (entry.profile == kDefault) {
            settings.push_back(entry.setting);
        }
    }
    // Asking for the default profile by name adds nothing, or its settings would be listed twice.
    if (name != nullptr && name != std::string(kDefault)) {
        for (const Entry& entry : entries) {
            if (entry.profile == name) {
                settings.push_back(entry.setting);
            }
        }
    }
    return settings;
}

std::string profilesPath()
{
    // A relative XDG_CONFIG_HOME counts as none, as the XDG rules say.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/tavlin/config";
    }
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        // The password entry is the fallback when HOME is unset or empty; it can be null for a
        // user without one.
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return std::string(home) + "/.config/tavlin/config";
}

} // namespace tavlin
